// Reading the request body: Content-Length and chunked bodies, from the
// socket or from whatever a module pushed as the stream's input.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "buff_io.h"
#include "error_log.h"
#include "http_log.h"
#include "http_protocol.h"
#include "request_state.h"
#include "timeout.h"

namespace {

constexpr size_t max_chunk_line = 8190;

// Reads a Content-Length as the real server does: blanks alone (or
// nothing) announce no body; otherwise strtol must take the whole text, so
// "+7" is 7 and "7, 7" (two headers merged) is refused, as is a negative or
// overflowing length.
bool parse_length(const char *text, long &length) {
    length = 0;
    if (text[std::strspn(text, " \t\n\v\f\r")] == '\0')
        return true;
    errno = 0;
    char *end = nullptr;
    length = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && length >= 0;
}

bool over_limit(const request_rec *r, long length) {
    long limit = r->server->limit_req_body;
    return limit > 0 && length > limit;
}

// Marks the body as unreadable with status; returns -1 for the caller.
long fail(request_rec *r, int status) {
    auto &state = httpd::state_of(r);
    BUFF *client = r->connection->client;
    if (client->timed_out) {
        httpd::report_timeout(r, "read request body");
        status = HTTP_REQUEST_TIME_OUT;
    }
    if (state.body_error == 0)
        state.body_error = status;
    r->connection->keepalive = -1;
    return -1;
}

void note_end_of_body(request_rec *r) {
    if (httpd::buff_reads_socket(r->connection->client))
        httpd::state_of(r).socket_body_done = true;
}

// Reads the size line of the next chunk into remaining; at the last chunk
// reads the trailer and marks the body done.
bool read_chunk_header(request_rec *r) {
    BUFF *client = r->connection->client;
    std::string line;
    if (httpd::buff_getline(client, line, max_chunk_line) != httpd::LineResult::ok)
        return false;
    // Hex digits only: strtoull alone would also take a sign or "0x".
    size_t digits = line.find_first_not_of("0123456789abcdefABCDEF");
    if (line.empty() || digits == 0)
        return false;
    if (digits != std::string::npos && line[digits] != ';' && line[digits] != ' ' &&
        line[digits] != '\t') {
        return false;
    }
    errno = 0;
    unsigned long long size = std::strtoull(line.substr(0, digits).c_str(), nullptr, 16);
    if (errno != 0 || size > static_cast<unsigned long long>(LONG_MAX))
        return false;
    r->remaining = static_cast<long>(size);
    if (size > 0)
        return true;
    do {
        if (httpd::buff_getline(client, line, max_chunk_line) != httpd::LineResult::ok) {
            return false;
        }
    } while (!line.empty());
    httpd::state_of(r).chunked_done = true;
    note_end_of_body(r);
    return true;
}

// Reads as much of the remaining body bytes (of the body or of the current
// chunk) as fits into buffer: the count, 0 at the end of the input, -1 on a
// failure.
long read_body_bytes(request_rec *r, char *buffer, int bufsiz) {
    long wanted = r->remaining < bufsiz ? r->remaining : bufsiz;
    long got = httpd::buff_read(r->connection->client, buffer, static_cast<size_t>(wanted));
    if (got < 0)
        return fail(r, HTTP_BAD_REQUEST);
    r->remaining -= got;
    r->read_length += got;
    return got;
}

long read_chunked(request_rec *r, char *buffer, int bufsiz) {
    auto &state = httpd::state_of(r);
    if (state.chunked_done)
        return 0;
    if (r->remaining == 0) {
        if (!read_chunk_header(r))
            return fail(r, HTTP_BAD_REQUEST);
        if (state.chunked_done)
            return 0;
    }
    long got = read_body_bytes(r, buffer, bufsiz);
    if (got == 0)
        return fail(r, HTTP_BAD_REQUEST);
    if (got < 0)
        return got;
    if (over_limit(r, r->read_length)) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r,
                      "Chunked request body is larger than the configured limit of %ld",
                      r->server->limit_req_body);
        return fail(r, HTTP_REQUEST_ENTITY_TOO_LARGE);
    }
    if (r->remaining == 0) {
        std::string line;
        auto ended = httpd::buff_getline(r->connection->client, line, max_chunk_line);
        if (ended != httpd::LineResult::ok || !line.empty())
            return fail(r, HTTP_BAD_REQUEST);
    }
    return got;
}

// As in the real server, input that ends before the announced length ends
// the body: the reader gets 0, as at its end, and no error.
long read_counted(request_rec *r, char *buffer, int bufsiz) {
    if (r->remaining <= 0)
        return 0;
    long got = read_body_bytes(r, buffer, bufsiz);
    if (got > 0 && r->remaining == 0)
        note_end_of_body(r);
    return got;
}

}  // namespace

API_EXPORT(int) ap_setup_client_block(request_rec *r, int read_policy) {
    auto &state = httpd::state_of(r);
    const char *coding = ap_table_get(r->headers_in, "Transfer-Encoding");
    const char *length = ap_table_get(r->headers_in, "Content-Length");
    // A body that cannot be read under any policy stays so, and is
    // reported once, however often it is set up.
    if (state.body_error != 0)
        return state.body_error;
    r->read_body = read_policy;
    r->read_chunked = 0;
    r->remaining = 0;
    state.chunked_done = false;

    if (coding != nullptr) {
        if (strcasecmp(coding, "chunked") != 0) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "Unknown Transfer-Encoding %s",
                          httpd::printable(coding).c_str());
            return state.body_error = HTTP_NOT_IMPLEMENTED;
        }
        if (read_policy == REQUEST_CHUNKED_ERROR) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r,
                          "chunked Transfer-Encoding forbidden: %s",
                          httpd::printable(r->uri != nullptr ? r->uri : "").c_str());
            return length != nullptr ? HTTP_BAD_REQUEST : HTTP_LENGTH_REQUIRED;
        }
        r->read_chunked = 1;
    } else if (length != nullptr) {
        long announced = 0;
        if (!parse_length(length, announced)) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "Invalid Content-Length %s",
                          httpd::printable(length).c_str());
            return state.body_error = HTTP_BAD_REQUEST;
        }
        r->remaining = announced;
        r->clength = announced;
    }
    if (read_policy == REQUEST_NO_BODY && (r->read_length || r->read_chunked || r->remaining > 0)) {
        return HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    if (over_limit(r, r->remaining)) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r,
                      "Requested content-length of %ld is larger than the configured limit"
                      " of %ld",
                      r->remaining, r->server->limit_req_body);
        return state.body_error = HTTP_REQUEST_ENTITY_TOO_LARGE;
    }
    if (httpd::buff_reads_socket(r->connection->client)) {
        state.socket_body_started = true;
        if (!r->read_chunked && r->remaining == 0)
            state.socket_body_done = true;
    }
    return OK;
}

// As in the real server, every ask for a body of which nothing was read yet
// sends the interim answer to a client that expects one, wherever the input
// comes from by then.
API_EXPORT(int) ap_should_client_block(request_rec *r) {
    if (r->read_length != 0 || (r->read_chunked == 0 && r->remaining <= 0))
        return 0;
    if (r->read_chunked && httpd::state_of(r).chunked_done)
        return 0;
    if (r->expecting_100 && r->proto_num >= 1001) {
        static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
        httpd::buff_write(r->connection->client, interim, sizeof interim - 1);
    }
    return 1;
}

API_EXPORT(long) ap_get_client_block(request_rec *r, char *buffer, int bufsiz) {
    if (bufsiz <= 0)
        return 0;
    if (httpd::state_of(r).body_error != 0)
        return -1;
    return r->read_chunked ? read_chunked(r, buffer, bufsiz) : read_counted(r, buffer, bufsiz);
}

API_EXPORT(int) ap_discard_request_body(request_rec *r) {
    int status = ap_setup_client_block(r, REQUEST_CHUNKED_PASS);
    if (status != OK)
        return status;
    if (r->read_length != 0 || (r->read_chunked == 0 && r->remaining <= 0))
        return OK;
    // Asking for the body only to throw it away is not worth a round trip:
    // the connection closes instead.
    if (r->expecting_100) {
        r->connection->keepalive = -1;
        return OK;
    }
    if (!ap_should_client_block(r))
        return OK;
    char scratch[HUGE_STRING_LEN];
    long got;
    while ((got = ap_get_client_block(r, scratch, sizeof scratch)) > 0) {
    }
    return got < 0 ? httpd::state_of(r).body_error : OK;
}
