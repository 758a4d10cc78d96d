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

// The host name of an absolute "http://" target or of the Host header,
// checked and trimmed as the real server does it: no "..", '/' or '\\', a
// port of 1 to 65535 after the first ':' (kept in parsed_uri.port_str), and
// one trailing '.' dropped. False when the name is malformed.
bool fix_hostname(request_rec *r, const char *name) {
    std::string host;
    for (const char *c = name; *c != '\0'; ++c) {
        if ((c[0] == '.' && c[1] == '.') || *c == '/' || *c == '\\')
            return false;
        if (*c == ':') {
            const char *port = c + 1;
            if (*port == '\0' || port[std::strspn(port, "0123456789")] != '\0')
                return false;
            long number = std::strtol(port, nullptr, 10);
            if (number < 1 || number > 65535)
                return false;
            r->parsed_uri.port_str = ap_pstrdup(r->pool, port);
            break;
        }
        host += *c;
    }
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    r->hostname = ap_pstrdup(r->pool, host.c_str());
    return true;
}

// The target's parts; the path the hooks see is decoded and without dot
// segments, and parsed_uri.path is that same text, as in the real server,
// which decodes the path in place.
int set_uri(request_rec *r, const std::string &target) {
    r->unparsed_uri = ap_pstrdup(r->pool, target.c_str());
    uri_components &parts = r->parsed_uri;
    if (ap_parse_uri_components(r->pool, target.c_str(), &parts) != HTTP_OK)
        return bad_request(r, "Invalid URI in request", target);
    if (parts.scheme != nullptr && strcasecmp(parts.scheme, "http") == 0)
        r->hostname = parts.hostname;
    r->args = parts.query;
    std::string path = parts.path != nullptr ? parts.path : "/";
    int status = unescape_path(path);
    if (status == HTTP_BAD_REQUEST)
        return bad_request(r, "Invalid URI in request", path);
    if (status != OK)
        return status;
    remove_dot_segments(path);
    r->uri = ap_pstrdup(r->pool, path.c_str());
    if (parts.path != nullptr)
        parts.path = r->uri;
    if (path.empty() || path[0] != '/') {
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

// Drops the blanks that end a line, as the real server's line reader does
// for each line it reads (a continuation line's to the last one), but the
// first byte of a line.
void trim_line_end(std::string &line) {
    while (line.size() > 1 && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
}

// Adds the header field of line to fields; false, with the status, when it
// has no name.
int add_field(request_rec *r, table *fields, const std::string &line) {
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    if (colon == std::string::npos || !is_token(name)) {
        return bad_request(r, "Request header field is missing colon separator",
                           line.substr(0, 80));
    }
    size_t value = line.find_first_not_of(" \t", colon + 1);
    ap_table_add(fields, name.c_str(), value == std::string::npos ? "" : line.c_str() + value);
    return OK;
}

// Reads the header lines, joining continuation lines to the header before.
// As in the real server, the headers then stand sorted by name, and the
// repeats of a name are one header, their values joined by ", ".
int read_headers(request_rec *r) {
    table *fields = ap_make_table(r->pool, 50);
    std::string line;
    std::string pending;
    int count = 0;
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
        trim_line_end(line);
        bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continues && !pending.empty()) {
            pending += line;
            trim_line_end(pending);
            if (pending.size() > max_line) {
                return bad_request(r, "Request header field is too long", pending.substr(0, 80));
            }
            continue;
        }
        if (!pending.empty()) {
            int status = add_field(r, fields, pending);
            if (status != OK)
                return status;
            if (++count > max_fields) {
                return bad_request(r, "Number of request header fields exceeds server limit",
                                   std::to_string(max_fields));
            }
        }
        if (line.empty()) {
            ap_overlap_tables(r->headers_in, fields, AP_OVERLAP_TABLES_MERGE);
            return OK;
        }
        pending = line;
    }
}

int check_headers(request_rec *r) {
    // A body framed both ways is read by its chunks: the length goes.
    if (ap_table_get(r->headers_in, "Transfer-Encoding") != nullptr)
        ap_table_unset(r->headers_in, "Content-Length");
    const char *host = ap_table_get(r->headers_in, "Host");
    if (r->hostname == nullptr)
        r->hostname = host;
    if (r->hostname != nullptr && !fix_hostname(r, r->hostname)) {
        return bad_request(r, "Client sent malformed Host header", r->hostname);
    }
    if ((r->proto_num >= 1001 && r->hostname == nullptr) ||
        (r->proto_num == 1001 && host == nullptr)) {
        return bad_request(r, "client sent HTTP/1.1 request without hostname", r->uri);
    }
    const char *expect = ap_table_get(r->headers_in, "Expect");
    r->expecting_100 = expect != nullptr && strcasecmp(expect, "100-continue") == 0;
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
