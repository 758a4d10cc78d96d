// The answer: status line, headers and a body whose length is always told,
// so a kept-alive connection knows where the next answer starts.
#include <algorithm>
#include <ctime>
#include <iterator>
#include <strings.h>

#include "buff_io.h"
#include "http_protocol.h"
#include "request_state.h"
#include "response.h"

namespace {

struct StatusText {
    int status;
    const char *line;
    const char *explanation;
};

const StatusText status_texts[] = {
    {100, "100 Continue", ""},
    {200, "200 OK", ""},
    {301, "301 Moved Permanently", "The document has moved."},
    {304, "304 Not Modified", ""},
    {400, "400 Bad Request", "Your browser sent a request that this server could not understand."},
    {403, "403 Forbidden", "You don't have permission to access this resource."},
    {404, "404 Not Found", "The requested URL was not found on this server."},
    {405, "405 Method Not Allowed", "The requested method is not allowed for this URL."},
    {408, "408 Request Time-out", "The server timed out waiting for the request."},
    {411, "411 Length Required", "A request of this method requires a valid Content-length."},
    {413, "413 Request Entity Too Large", "The request's body is larger than this server allows."},
    {414, "414 Request-URI Too Large", "The requested URL's length exceeds this server's limit."},
    {500, "500 Internal Server Error",
     "The server encountered an internal error and was unable to complete your request."},
    {501, "501 Method Not Implemented", "The server does not support this request."},
    {505, "505 HTTP Version Not Supported", "The server does not support this HTTP version."},
};

const StatusText *find_status(int status) {
    for (const auto &text : status_texts) {
        if (text.status == status)
            return &text;
    }
    for (const auto &text : status_texts) {
        if (text.status / 100 == status / 100)
            return &text;
    }
    return find_status(HTTP_INTERNAL_SERVER_ERROR);
}

std::string http_date() {
    time_t now = std::time(nullptr);
    struct tm gmt;
    gmtime_r(&now, &gmt);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
    return text;
}

// A header's text with any CR or LF made a blank: what a module or a
// request put into a header must not end it and start another.
std::string single_line(const char *text) {
    std::string line = text;
    for (char &c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return line;
}

void append_headers(std::string &head, table *headers) {
    if (headers == nullptr)
        return;
    array_header *entries = ap_table_elts(headers);
    auto *entry = reinterpret_cast<table_entry *>(entries->elts);
    for (int i = 0; i < entries->nelts; ++i) {
        head.append(single_line(entry[i].key)).append(": ");
        head.append(single_line(entry[i].val)).append("\r\n");
    }
}

bool has_body(const request_rec *r) {
    int status = httpd::answered_status(r->status);
    return !r->header_only && status != 204 && status != 304 && status >= 200;
}

}  // namespace

namespace httpd {

int answered_status(int status) {
    return status < 100 || status > 599 ? HTTP_INTERNAL_SERVER_ERROR : status;
}

bool has_token(const char *list, const char *token) {
    if (list == nullptr)
        return false;
    std::string text = list;
    for (size_t at = 0; at <= text.size();) {
        size_t comma = std::min(text.find(',', at), text.size());
        size_t start = text.find_first_not_of(" \t", at);
        size_t end = text.find_last_not_of(" \t", comma - 1);
        if (start < comma && end >= start &&
            strcasecmp(text.substr(start, end - start + 1).c_str(), token) == 0) {
            return true;
        }
        at = comma + 1;
    }
    return false;
}

bool says_close(const table *headers) {
    return has_token(ap_table_get(headers, "Connection"), "close");
}

const char *status_line_of(int status) {
    const StatusText *text = find_status(status);
    return text->status == status ? text->line : nullptr;
}

// The server's own page carries no signature, as the real server's does not
// by default (ServerSignature Off): it is the same whichever modules run.
void set_error_answer(request_rec *r, int status) {
    auto &state = state_of(r);
    r->status = status;
    r->content_type = "text/html";
    auto custom = state.custom_responses.find(answered_status(status));
    if (custom != state.custom_responses.end()) {
        state.body = custom->second;
        return;
    }
    const StatusText *text = find_status(status);
    const char *title = text->line;
    std::string heading = std::string(title).substr(4);
    state.body = std::string("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n") +
                 "<HTML><HEAD>\n<TITLE>" + title + "</TITLE>\n</HEAD><BODY>\n<H1>" + heading +
                 "</H1>\n" + text->explanation + "<P>\n</BODY></HTML>\n";
}

namespace {

// The status line and the headers for a body of content_length bytes; the
// connection's keepalive decides the Connection header, which a closing
// answer carries once, whether a module set it or not.
std::string answer_head(request_rec *r, long content_length) {
    const char *line = r->status_line;
    if (line == nullptr)
        line = status_line_of(answered_status(r->status));
    std::string head = "HTTP/1.1 ";
    head += line != nullptr ? std::string(line) : std::to_string(r->status) + " Unknown";
    head += "\r\nDate: " + http_date() + "\r\nServer: " + ap_get_server_version() + "\r\n";
    append_headers(head, r->headers_out);
    append_headers(head, r->err_headers_out);
    if (has_body(r) || r->header_only) {
        head += "Content-Length: " + std::to_string(content_length) + "\r\n";
    }
    conn_rec *conn = r->connection;
    if (conn->keepalive == 1) {
        head += "Keep-Alive: timeout=" + std::to_string(r->server->keep_alive_timeout) +
                "\r\nConnection: Keep-Alive\r\n";
    } else if (!says_close(r->headers_out) && !says_close(r->err_headers_out)) {
        head += "Connection: close\r\n";
    }
    if (r->content_type != nullptr && has_body(r)) {
        head += std::string("Content-Type: ") + r->content_type + "\r\n";
    }
    head += "\r\n";
    return head;
}

}  // namespace

// Head and body leave together, so that a kept-alive client meets no wait
// between them.
bool send_answer(request_rec *r) {
    std::string &body = state_of(r).body;
    std::string head = answer_head(r, static_cast<long>(body.size()));
    iovec pieces[] = {{head.data(), head.size()}, {body.data(), 0}};
    if (has_body(r)) {
        pieces[1].iov_len = body.size();
        r->bytes_sent = static_cast<long>(body.size());
    }
    return buff_writev(r->connection->client, pieces, 2);
}

}  // namespace httpd

// Handlers write into the request's body, which goes out with its length
// once the handler is done.
API_EXPORT(void) ap_send_http_header(request_rec *) {}

API_EXPORT(int) ap_rwrite(const void *buf, int nbyte, request_rec *r) {
    if (nbyte <= 0)
        return 0;
    httpd::state_of(r).body.append(static_cast<const char *>(buf), static_cast<size_t>(nbyte));
    return nbyte;
}

API_EXPORT(int) ap_rputs(const char *str, request_rec *r) {
    return ap_rwrite(str, static_cast<int>(std::char_traits<char>::length(str)), r);
}
