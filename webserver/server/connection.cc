// One connection: its requests one after another while it is kept alive.
// Each request has a pool of its own, cleared once its answer is out.
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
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

// Whether the comma-separated list holds token (without regard to case).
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

// The fixups of every linked module, in order. Returns OK to go on, DONE
// when a module answered itself, or the status to answer with.
int run_fixups(request_rec *r) {
    for (module *m : linked_modules()) {
        if (m->fixer_upper == nullptr)
            continue;
        int result = m->fixer_upper(r);
        if (result == OK || result == DECLINED)
            continue;
        if (result == DONE || (result >= 200 && result <= 599))
            return result;
        ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r,
                      "fixups of %s returned %d, which is not an HTTP status", m->name, result);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return OK;
}

// What is left of the body is read from the connection's input and
// dropped, so the next request starts where it should; false when that
// cannot be known.
bool finish_body(request_rec *r) {
    auto &state = state_of(r);
    if (state.socket_body_done)
        return true;
    if (state.socket_body_started || state.body_error != 0)
        return false;
    // Skipping the body may itself end the connection: a client that still
    // waits for the interim answer would send the body later.
    return ap_discard_request_body(r) == OK && r->connection->keepalive != -1;
}

void decide_keepalive(request_rec *r, const ServerConfig &config) {
    conn_rec *conn = r->connection;
    if (conn->keepalive == -1 || !finish_body(r)) {
        conn->keepalive = -1;
        return;
    }
    const char *connection = ap_table_get(r->headers_in, "Connection");
    bool wanted = r->proto_num >= 1001 ? !has_token(connection, "close")
                                       : has_token(connection, "keep-alive");
    bool more = config.max_keep_alive_requests == 0 ||
                conn->keepalives + 1 < config.max_keep_alive_requests;
    conn->keepalive = config.keep_alive && wanted && more ? 1 : -1;
}

void answer_error(request_rec *r, int status) {
    r->headers_out = ap_make_table(r->pool, 4);
    set_error_answer(r, status);
}

// How long a closing connection still takes in what its client sends.
constexpr int linger_seconds = 2;

// Runs r from its reading to its answer; false when the connection ends.
bool serve_request(request_rec *r, const ServerConfig &config) {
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
    if (status != OK)
        answer_error(r, status);
    decide_keepalive(r, config);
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
