// One connection: its requests one after another while it is kept alive.
// Each request has a pool of its own, cleared once its answer is out.
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "buff_io.h"
#include "connection.h"
#include "handlers.h"
#include "http_log.h"
#include "http_protocol.h"
#include "linked_modules.h"
#include "request_reader.h"
#include "request_state.h"
#include "response.h"

namespace httpd {

namespace {

void close_socket(void *sock) {
    ::close(static_cast<int>(reinterpret_cast<intptr_t>(sock)));
}

// Whatever is written goes out at once, as in the real server: an answer
// that has to be written in pieces (the interim 100 and then the answer,
// or a body larger than the socket takes in one go) would otherwise wait
// for the client's delayed acknowledgement of the piece before.
void disable_nagle(int sock) {
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

conn_rec *make_connection(pool *p, server_rec *server, int sock, const sockaddr_in &peer) {
    disable_nagle(sock);
    ap_register_cleanup(p, reinterpret_cast<void *>(static_cast<intptr_t>(sock)), close_socket,
                        close_socket);
    auto *conn = static_cast<conn_rec *>(ap_pcalloc(p, sizeof(conn_rec)));
    conn->pool = p;
    conn->server = server;
    conn->client = buff_create(p, sock, server->timeout);
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    conn->remote_ip = ap_pstrdup(p, address);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(sock, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
        inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
        conn->local_ip = ap_pstrdup(p, address);
    }
    return conn;
}

// The fixups of every linked module, in order. Returns OK to go on, DONE
// when a module answered itself, or the status to answer with: whatever
// the module returned, which the answer takes as it is (a value that is no
// HTTP status is answered as 500, but decides the connection as itself).
int run_fixups(request_rec *r) {
    for (module *m : linked_modules()) {
        if (m->fixer_upper == nullptr)
            continue;
        int result = m->fixer_upper(r);
        if (result == OK || result == DECLINED)
            continue;
        if (result != DONE && (result < 100 || result > 599)) {
            ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r,
                          "fixups of %s returned %d, which is not an HTTP status", m->name, result);
        }
        return result;
    }
    return OK;
}

// What is left of the body is read from the connection's input and
// dropped, so the next request starts where it should; false when that
// cannot be known. As in the real server, a body whose reading cannot be
// set up is not read at all: the connection goes on from where its input
// stands, the body's first byte.
bool finish_body(request_rec *r) {
    auto &state = state_of(r);
    if (state.socket_body_done)
        return true;
    if (state.socket_body_started)
        return false;
    // Skipping the body may itself end the connection: a client that still
    // waits for the interim answer would send the body later, and a read
    // that fails ends it too.
    (void)ap_discard_request_body(r);
    return r->connection->keepalive != -1;
}

void answer_error(request_rec *r, int status) {
    r->headers_out = ap_make_table(r->pool, 4);
    set_error_answer(r, status);
}

// The statuses after which the real server never keeps a connection.
const int dropping_statuses[] = {
    HTTP_BAD_REQUEST,           HTTP_REQUEST_TIME_OUT,
    HTTP_LENGTH_REQUIRED,       HTTP_REQUEST_ENTITY_TOO_LARGE,
    HTTP_REQUEST_URI_TOO_LARGE, HTTP_INTERNAL_SERVER_ERROR,
    HTTP_SERVICE_UNAVAILABLE,   HTTP_NOT_IMPLEMENTED,
};

bool drops_connection(int status) {
    return std::find(std::begin(dropping_statuses), std::end(dropping_statuses), status) !=
           std::end(dropping_statuses);
}

// Whether the answer may leave the connection open, as the real server's
// ap_set_keepalive decides it, given whether the headers the answer goes
// out with say "Connection: close". The stand-in's handlers always tell
// their answer's length; an error page's the real server does not, so the
// connection of an HTTP/1.0 client ends with it.
bool may_keep(request_rec *r, const ServerConfig &config, bool error_page, bool close_said) {
    conn_rec *conn = r->connection;
    if (conn->keepalive == -1 || !config.keep_alive || close_said || drops_connection(r->status))
        return false;
    bool length_told = !error_page || r->header_only || r->status == HTTP_NOT_MODIFIED ||
                       r->status == HTTP_NO_CONTENT || r->proto_num >= 1001;
    const char *connection = ap_table_get(r->headers_in, "Connection");
    bool wanted = !has_token(connection, "close") &&
                  (has_token(connection, "keep-alive") || r->proto_num >= 1001);
    bool more = config.max_keep_alive_requests == 0 ||
                conn->keepalives + 1 < config.max_keep_alive_requests;
    return length_told && wanted && more;
}

void set_keepalive(request_rec *r, const ServerConfig &config, bool error_page, bool close_said) {
    r->connection->keepalive = may_keep(r, config, error_page, close_said) ? 1 : 0;
}

void keep_or_close_after_answer(request_rec *r, const ServerConfig &config) {
    set_keepalive(r, config, false, says_close(r->headers_out) || says_close(r->err_headers_out));
    if (r->connection->keepalive == 1 && !finish_body(r))
        r->connection->keepalive = 0;
}

// An error status is answered as the real server's ap_die answers it. A
// first decision, on the headers the request had so far, turns a module's
// -1 into 0 and, when it keeps the connection, reads the rest of the body
// away. The error page, whose headers are err_headers_out alone, then
// decides again, and may keep a connection that the first decision closed:
// what is unread of the body is then read as the next request.
void answer_error_as_real_server(request_rec *r, int status, const ServerConfig &config) {
    r->status = status;
    set_keepalive(r, config, true, says_close(r->headers_out));
    if (r->connection->keepalive == 1 && !finish_body(r))
        r->connection->keepalive = -1;
    answer_error(r, status);
    set_keepalive(r, config, true, says_close(r->err_headers_out));
}

// How long a closing connection still takes in what its client sends.
constexpr int linger_seconds = 2;

// Runs r from its reading to its answer; false when the connection ends.
bool serve_request(request_rec *r, const ServerConfig &config) {
    r->connection->keepalive = 0;
    int status = read_request(r);
    if (status == no_request)
        return false;
    if (status != OK) {
        r->connection->keepalive = -1;
        r->connection->client->timed_out = 0;  // the answer still gets its own time
        answer_error(r, status);
        send_answer(r);
        return false;
    }
    status = run_fixups(r);
    if (status == OK)
        status = run_handler(r, config);
    if (r->connection->client->timed_out) {
        status = HTTP_REQUEST_TIME_OUT;
        r->connection->keepalive = -1;
        r->connection->client->timed_out = 0;
    }
    if (status == DONE)
        status = OK;
    if (status == OK) {
        keep_or_close_after_answer(r, config);
    } else {
        answer_error_as_real_server(r, status, config);
    }
    return send_answer(r) && r->connection->keepalive == 1;
}

}  // namespace

request_rec *make_request(conn_rec *conn) {
    pool *p = ap_make_sub_pool(conn->pool);
    auto *r = static_cast<request_rec *>(ap_pcalloc(p, sizeof(request_rec)));
    r->pool = p;
    r->connection = conn;
    r->server = conn->server;
    r->status = HTTP_OK;
    r->proto_num = 1000;
    r->headers_in = ap_make_table(p, 16);
    r->headers_out = ap_make_table(p, 8);
    r->err_headers_out = ap_make_table(p, 4);
    r->notes = ap_make_table(p, 4);
    int slots = static_cast<int>(linked_modules().size()) + 1;
    r->per_dir_config = ap_pcalloc(p, slots * static_cast<int>(sizeof(void *)));
    r->request_config = ap_pcalloc(p, slots * static_cast<int>(sizeof(void *)));
    return r;
}

void serve_connection(pool *child_pool, server_rec *server, const ServerConfig &config, int sock,
                      const sockaddr_in &peer) {
    pool *p = ap_make_sub_pool(child_pool);
    conn_rec *conn = make_connection(p, server, sock, peer);
    for (;; ++conn->keepalives) {
        int wait = conn->keepalives == 0 ? server->timeout : server->keep_alive_timeout;
        if (!buff_wait_input(conn->client, wait))
            break;
        request_rec *r = make_request(conn);
        bool more = serve_request(r, config);
        ap_destroy_pool(r->pool);
        if (!more) {
            // The client may still be sending what the answer refused.
            buff_linger(conn->client, linger_seconds);
            break;
        }
    }
    ap_destroy_pool(p);
}

}  // namespace httpd
