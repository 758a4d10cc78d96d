// The request line, the headers and the path the hooks see.
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "buff_io.h"
#include "error_log.h"
#include "http_log.h"
#include "request_reader.h"
#include "request_state.h"
#include "uri.h"

namespace httpd {

namespace {

constexpr size_t max_line = 8190;
constexpr int max_fields = 100;

struct MethodName {
    const char *name;
    int number;
};

const MethodName method_names[] = {
    {"GET", M_GET},       {"HEAD", M_GET},        {"PUT", M_PUT},         {"POST", M_POST},
    {"DELETE", M_DELETE}, {"CONNECT", M_CONNECT}, {"OPTIONS", M_OPTIONS}, {"TRACE", M_TRACE},
};

bool is_token(const std::string &word) {
    static const char separators[] = "()<>@,;:\\\"/[]?={} \t";
    if (word.empty())
        return false;
    for (unsigned char c : word) {
        if (c <= 32 || c >= 127 || std::strchr(separators, c) != nullptr)
            return false;
    }
    return true;
}

int bad_request(request_rec *r, const char *why, const std::string &detail) {
    ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "%s: %s", why,
                  printable(detail).c_str());
    return HTTP_BAD_REQUEST;
}

// Modules and handlers read the request's texts as C strings, so a NUL
// byte would hide the rest of its line from all of them.
bool holds_nul(const std::string &line) {
    return line.find('\0') != std::string::npos;
}

void set_method(request_rec *r, const std::string &method) {
    r->method = ap_pstrdup(r->pool, method.c_str());
    r->method_number = M_INVALID;
    for (const auto &known : method_names) {
        if (method == known.name)
            r->method_number = known.number;
    }
    r->header_only = method == "HEAD";
}

int set_protocol(request_rec *r, const std::string &protocol) {
    unsigned major = 0, minor = 0;
    char end = 0;
    if (std::sscanf(protocol.c_str(), "HTTP/%u.%u%c", &major, &minor, &end) != 2 ||
        protocol.find_first_of("+- ") != std::string::npos) {
        return bad_request(r, "Invalid protocol in request", protocol);
    }
    if (major != 1)
        return HTTP_VERSION_NOT_SUPPORTED;
    r->protocol = ap_pstrdup(r->pool, protocol.c_str());
    r->proto_num = static_cast<int>(1000 * major + (minor > 999 ? 999 : minor));
    return OK;
}

// Keeps the host name of a Host header or an absolute URI, lower-cased and
// without its port; false when it is not a host name.
bool set_hostname(request_rec *r, std::string host) {
    size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        host.erase(colon);
    }
    for (char &c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".-_[]:", c)) {
            return false;
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    r->hostname = ap_pstrdup(r->pool, host.c_str());
    return !host.empty();
}

int set_uri(request_rec *r, std::string target) {
    r->unparsed_uri = ap_pstrdup(r->pool, target.c_str());
    if (strncasecmp(target.c_str(), "http://", 7) == 0) {
        size_t slash = target.find('/', 7);
        std::string host = target.substr(7, slash == std::string::npos ? slash : slash - 7);
        r->parsed_uri.scheme = ap_pstrndup(r->pool, target.c_str(), 4);
        r->parsed_uri.hostinfo = ap_pstrdup(r->pool, host.c_str());
        if (!set_hostname(r, host))
            return bad_request(r, "Invalid URI in request", target);
        r->parsed_uri.hostname = ap_pstrdup(r->pool, r->hostname);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    size_t question = target.find('?');
    if (question != std::string::npos) {
        r->args = ap_pstrdup(r->pool, target.c_str() + question + 1);
        r->parsed_uri.query = r->args;
        target.erase(question);
    }
    r->parsed_uri.path = ap_pstrdup(r->pool, target.c_str());
    int status = unescape_path(target);
    if (status == HTTP_BAD_REQUEST)
        return bad_request(r, "Invalid URI in request", target);
    if (status != OK)
        return status;
    remove_dot_segments(target);
    r->uri = ap_pstrdup(r->pool, target.c_str());
    if (target.empty() || target[0] != '/') {
        return bad_request(r, "Invalid URI in request", r->unparsed_uri);
    }
    return OK;
}

int parse_request_line(request_rec *r, const std::string &line) {
    r->the_request = ap_pstrdup(r->pool, line.c_str());
    if (holds_nul(line)) {
        return bad_request(r, "Request line holds a NUL byte", line);
    }
    char method[max_line + 1], target[max_line + 1], protocol[max_line + 1], extra[2];
    int words =
        std::sscanf(line.c_str(), "%8190s %8190s %8190s %1s", method, target, protocol, extra);
    if (words != 3 || !is_token(method)) {
        return bad_request(r, "Invalid method in request", line);
    }
    set_method(r, method);
    int status = set_protocol(r, protocol);
    if (status != OK)
        return status;
    return set_uri(r, target);
}

// Reads the header lines, joining continuation lines to the header before.
int read_headers(request_rec *r) {
    std::string line;
    std::string pending;
    int fields = 0;
    for (;;) {
        LineResult result = buff_getline(r->connection->client, line, max_line);
        if (result == LineResult::too_long) {
            return bad_request(r, "Request header field is too long", line.substr(0, 80));
        }
        if (result != LineResult::ok)
            return r->connection->client->timed_out ? HTTP_REQUEST_TIME_OUT : HTTP_BAD_REQUEST;
        if (holds_nul(line)) {
            return bad_request(r, "Request header field holds a NUL byte", line.substr(0, 80));
        }
        bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continues && !pending.empty()) {
            pending += line;
            if (pending.size() > max_line) {
                return bad_request(r, "Request header field is too long", pending.substr(0, 80));
            }
            continue;
        }
        if (!pending.empty()) {
            size_t colon = pending.find(':');
            std::string name = pending.substr(0, colon);
            if (colon == std::string::npos || !is_token(name)) {
                return bad_request(r, "Request header field is missing colon separator",
                                   pending.substr(0, 80));
            }
            size_t value = pending.find_first_not_of(" \t", colon + 1);
            std::string text = value == std::string::npos ? "" : pending.substr(value);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
            ap_table_add(r->headers_in, name.c_str(), text.c_str());
            if (++fields > max_fields) {
                return bad_request(r, "Number of request header fields exceeds server limit",
                                   std::to_string(max_fields));
            }
        }
        if (line.empty())
            return OK;
        pending = line;
    }
}

int count_entry(void *count, const char *, const char *) {
    ++*static_cast<int *>(count);
    return 1;
}

// The headers that name the host and frame the body must come once: where
// two readers of the same bytes may each choose another one, they may each
// see another request. A body framed both ways is read by its chunks, and
// the connection ends after it, since not every reader would agree on
// where the next request begins.
int check_framing(request_rec *r) {
    for (const char *name : {"Host", "Content-Length", "Transfer-Encoding"}) {
        int count = 0;
        ap_table_do(count_entry, &count, r->headers_in, name, nullptr);
        if (count > 1)
            return bad_request(r, "Request header field is repeated", name);
    }
    if (ap_table_get(r->headers_in, "Transfer-Encoding") != nullptr &&
        ap_table_get(r->headers_in, "Content-Length") != nullptr) {
        r->connection->keepalive = -1;
    }
    return OK;
}

int check_headers(request_rec *r) {
    int status = check_framing(r);
    if (status != OK)
        return status;
    const char *host = ap_table_get(r->headers_in, "Host");
    if (r->hostname == nullptr && host != nullptr && !set_hostname(r, host)) {
        return bad_request(r, "Invalid Host header", host);
    }
    if (r->proto_num >= 1001 && r->hostname == nullptr) {
        return bad_request(r, "client sent HTTP/1.1 request without hostname", r->uri);
    }
    const char *expect = ap_table_get(r->headers_in, "Expect");
    r->expecting_100 =
        r->proto_num >= 1001 && expect != nullptr && strcasecmp(expect, "100-continue") == 0;
    return OK;
}

int read_head(request_rec *r) {
    BUFF *client = r->connection->client;
    std::string line;
    // Blank lines before a request are tolerated, as clients send them
    // after a POST body.
    LineResult result;
    do {
        result = buff_getline(client, line, max_line);
    } while (result == LineResult::ok && line.empty());
    if (result == LineResult::too_long) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "request failed: URI too long");
        return HTTP_REQUEST_URI_TOO_LARGE;
    }
    if (result != LineResult::ok && line.empty())
        return no_request;
    if (result != LineResult::ok)
        return client->timed_out ? HTTP_REQUEST_TIME_OUT : HTTP_BAD_REQUEST;
    r->request_time = std::time(nullptr);
    int status = parse_request_line(r, line);
    if (status != OK)
        return status;
    status = read_headers(r);
    if (status != OK)
        return status;
    return check_headers(r);
}

}  // namespace

// The request line and the headers must come within the Timeout in all:
// a client that sends them a byte at a time must not hold a child for ever.
int read_request(request_rec *r) {
    BUFF *client = r->connection->client;
    buff_set_deadline(client, r->server->timeout);
    int status = read_head(r);
    buff_set_deadline(client, 0);
    return status;
}

}  // namespace httpd
