// Content handlers. The echo handler stands for a CGI script: it reads the
// body as the real server's mod_cgi does (a chunked body gets 411), so
// tests see what a module hands on to a script.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error_log.h"
#include "handlers.h"
#include "http_log.h"
#include "http_protocol.h"
#include "request_state.h"

namespace httpd {

namespace {

struct MimeType {
    const char *extension;
    const char *type;
};

const MimeType mime_types[] = {
    {"html", "text/html"},   {"htm", "text/html"},      {"txt", "text/plain"},
    {"css", "text/css"},     {"js", "text/javascript"}, {"gif", "image/gif"},
    {"png", "image/png"},    {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"},
    {"ico", "image/x-icon"}, {"xml", "text/xml"},
};

const char *type_of(const std::string &file) {
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos)
        return "text/plain";
    for (const auto &mime : mime_types) {
        if (strcasecmp(file.c_str() + dot + 1, mime.extension) == 0)
            return mime.type;
    }
    return "text/plain";
}

bool under_path(const char *uri, const std::string &path) {
    size_t length = path.size();
    if (path.empty() || path.compare(0, length, uri, 0, length) != 0)
        return false;
    return uri[length] == '\0' || uri[length] == '/' || path.back() == '/';
}

// How much of a body the echo handler asks for at a time.
constexpr long echo_piece = 65536;

// Appends the rest of r's body to body, each piece read straight into the
// string's memory. The string grows by doubling, to no more than twice what
// came or what came and one piece, never by what the client announced, and
// is cut to what came at the end. The last count read, -1 on a failure.
long append_body(request_rec *r, std::string &body) {
    size_t used = body.size();
    long got;
    do {
        long wanted = std::min(r->remaining, echo_piece);
        size_t room = static_cast<size_t>(wanted);
        if (body.size() - used < room)
            body.resize(used + std::max(room, used));
        got = ap_get_client_block(r, body.data() + used, static_cast<int>(wanted));
        used += static_cast<size_t>(std::max(got, 0L));
    } while (got > 0);
    body.resize(used);
    return got;
}

int echo_handler(request_rec *r) {
    int status = ap_setup_client_block(r, REQUEST_CHUNKED_ERROR);
    if (status != OK)
        return status;
    auto &state = state_of(r);
    if (ap_should_client_block(r) && append_body(r, state.body) < 0) {
        state.body.clear();
        return state.body_error;
    }
    r->status = HTTP_OK;
    r->content_type = "application/octet-stream";
    if (r->args != nullptr)
        ap_table_set(r->headers_out, "X-Echo-Args", r->args);
    return OK;
}

bool read_whole(int fd, std::string &content) {
    char block[65536];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        content.append(block, static_cast<size_t>(got));
    }
    return true;
}

// As the real server's default handler, it reads the body away before it
// looks at the request: a body it cannot read is the request's answer.
int file_handler(request_rec *r, const ServerConfig &config) {
    int discarded = ap_discard_request_body(r);
    if (discarded != OK)
        return discarded;
    if (r->method_number != M_GET) {
        ap_table_set(r->err_headers_out, "Allow", "GET, HEAD");
        return HTTP_METHOD_NOT_ALLOWED;
    }
    std::string file = config.document_root + r->uri;
    struct stat status;
    if (::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (file.back() != '/')
            file += '/';
        file += "index.html";
    }
    r->filename = ap_pstrdup(r->pool, file.c_str());
    // Not blocking: opening a fifo would wait for a writer for ever.
    int fd = ap_popenf(r->pool, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, r, "File does not exist or is not readable: %s",
                      printable(file).c_str());
        return errno == EACCES ? HTTP_FORBIDDEN : HTTP_NOT_FOUND;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return HTTP_NOT_FOUND;
    auto &state = state_of(r);
    if (!read_whole(fd, state.body))
        return HTTP_INTERNAL_SERVER_ERROR;
    r->status = HTTP_OK;
    r->content_type = type_of(file);
    return OK;
}

}  // namespace

int run_handler(request_rec *r, const ServerConfig &config) {
    if (under_path(r->uri, config.echo_path))
        return echo_handler(r);
    return file_handler(r, config);
}

}  // namespace httpd
