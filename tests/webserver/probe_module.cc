// The tests' own module; its files go to $VELDGARD_PROBE_DIR (/tmp
// without it). Its init hook adds "Probe/1.0" to the version and records
// each call in init.log as "init PID N", N counting the calls since the
// module was loaded; its fixups hook does what the request's X-Probe header
// asks:
//   status N     returns N, with the custom response "probe page N"
//   capture      reads the body into a file capture-XXXXXX, which only a
//                clean-up of the request's pool removes, and pushes that
//                file back as the connection's input (as a filtering module
//                does)
//   capture-and-close
//                captures, then marks the connection to close (keepalive -1)
//   capture-for-connection
//                captures, the file's clean-up on the connection's pool
//   capture-and-give-back
//                captures; a clean-up of the request's pool gives the
//                stream its input back (the socket, B_EOF cleared)
//   drop N       marks the connection to close (keepalive -1), returns N
//   drop-saying-close N
//                the same, with "Connection: close" in err_headers_out
//   say-close    puts "Connection: close" in headers_out and declines
//   chunked      returns what setting up the body under
//                REQUEST_CHUNKED_ERROR gives
//   dechunk      reads the body under REQUEST_CHUNKED_DECHUNK and answers
//                200 with it itself; 400 when the reading fails
//   setup-twice  sets up and asks for the body twice, reading nothing
//   args         replaces the query string with "probe=1"
//   linked       answers 403 with "mod_ssl.c linked" or "... not linked"
//   headers      answers 403 with the headers in their table's order,
//                "name=value;"
//   host         answers 403 with the remote host and the server name
//   uri          answers 403 with the path and the query string ("-" if none)
//   uri-parts    answers 403 with r->hostname and parsed_uri's scheme,
//                hostinfo, user, password, hostname, port_str, path, query
//                and fragment, one a line ("-" for a null)
//   process      answers 403 with the serving process's id and user id
//   crash        ends the serving process with SIGSEGV
//   deaf         blocks SIGTERM, writes the serving process's id to
//                deaf.pid and holds the process for a minute
//   split        sets the answer's header X-Split to "a\r\nInjected: yes"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_main.h"
#include "http_protocol.h"

namespace {

int init_calls = 0;

std::string probe_file(const char *name) {
    const char *dir = std::getenv("VELDGARD_PROBE_DIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

void append_line(const char *name, const std::string &line) {
    if (FILE *out = std::fopen(probe_file(name).c_str(), "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

void probe_init(server_rec *, pool *) {
    ++init_calls;
    ap_add_version_component("Probe/1.0");
    append_line("init.log", "init " + std::to_string(getpid()) + " " + std::to_string(init_calls));
}

int answer(request_rec *r, int status, const std::string &page) {
    ap_custom_response(r, status, const_cast<char *>(page.c_str()));
    return status;
}

void remove_file(void *name) {
    unlink(static_cast<char *>(name));
}

// The file's name and its clean-up belong to owner.
int capture(request_rec *r, pool *owner) {
    int status = ap_setup_client_block(r, REQUEST_CHUNKED_ERROR);
    if (status != OK)
        return status;
    if (!ap_should_client_block(r))
        return OK;
    char *name = ap_pstrdup(owner, probe_file("capture-XXXXXX").c_str());
    int fd = mkstemp(name);
    if (fd < 0)
        return HTTP_INTERNAL_SERVER_ERROR;
    close(fd);
    ap_register_cleanup(owner, name, remove_file, ap_null_cleanup);
    FILE *out = ap_pfopen(r->pool, name, "w");
    ap_hard_timeout(const_cast<char *>("probe capture"), r);
    char block[8192];
    long got;
    while ((got = ap_get_client_block(r, block, sizeof block)) > 0) {
        ap_reset_timeout(r);
        if (write(fileno(out), block, static_cast<size_t>(got)) != got)
            break;
    }
    ap_kill_timeout(r);
    ap_pfclose(r->pool, out);
    FILE *in = ap_pfopen(r->pool, name, "r");
    if (in == nullptr)
        return HTTP_INTERNAL_SERVER_ERROR;
    BUFF *client = r->connection->client;
    ap_bpushfd(client, fileno(in), client->fd_in);
    r->read_length = r->remaining = r->clength = 0;
    return OK;
}

int dechunk(request_rec *r) {
    int status = ap_setup_client_block(r, REQUEST_CHUNKED_DECHUNK);
    if (status != OK)
        return status;
    std::string body;
    if (ap_should_client_block(r)) {
        char block[8192];
        long got;
        while ((got = ap_get_client_block(r, block, sizeof block)) > 0)
            body.append(block, static_cast<size_t>(got));
        if (got < 0)
            return HTTP_BAD_REQUEST;
    }
    r->content_type = "application/octet-stream";
    ap_send_http_header(r);
    ap_rwrite(body.data(), static_cast<int>(body.size()), r);
    return DONE;
}

// The socket that the stream read from before a capture, and the stream.
struct GivenBack {
    BUFF *client;
    int fd_in;
};

void give_input_back(void *data) {
    auto *given = static_cast<GivenBack *>(data);
    ap_bpushfd(given->client, given->fd_in, given->client->fd);
    ap_bsetflag(given->client, B_EOF, 0);
}

int capture_and_give_back(request_rec *r) {
    auto *given = static_cast<GivenBack *>(ap_palloc(r->pool, sizeof(GivenBack)));
    given->client = r->connection->client;
    given->fd_in = given->client->fd_in;
    ap_register_cleanup(r->pool, given, give_input_back, ap_null_cleanup);
    return capture(r, r->pool);
}

int drop(request_rec *r, const char *status_text, bool saying_close) {
    int status = std::atoi(status_text);
    r->connection->keepalive = -1;
    if (saying_close)
        ap_table_set(r->err_headers_out, "Connection", "close");
    return answer(r, status, "probe page " + std::to_string(status));
}

std::string or_dash(const char *text) {
    return text != nullptr ? text : "-";
}

std::string uri_parts(const request_rec *r) {
    const uri_components &uri = r->parsed_uri;
    std::string text = or_dash(r->hostname) + "\n";
    for (const char *part : {uri.scheme, uri.hostinfo, uri.user, uri.password, uri.hostname,
                             uri.port_str, uri.path, uri.query, uri.fragment}) {
        text += or_dash(part) + "\n";
    }
    return text;
}

int walk_header(void *text, const char *key, const char *value) {
    *static_cast<std::string *>(text) += std::string(key) + "=" + value + ";";
    return 1;
}

int probe_fixups(request_rec *r) {
    const char *probe = ap_table_get(r->headers_in, "X-Probe");
    if (probe == nullptr)
        return DECLINED;
    std::string action = probe;
    if (action.rfind("status ", 0) == 0) {
        int status = std::atoi(probe + 7);
        return answer(r, status, "probe page " + std::to_string(status));
    }
    if (action == "capture")
        return capture(r, r->pool);
    if (action == "capture-for-connection")
        return capture(r, r->connection->pool);
    if (action == "capture-and-give-back")
        return capture_and_give_back(r);
    if (action.rfind("drop ", 0) == 0)
        return drop(r, probe + 5, false);
    if (action.rfind("drop-saying-close ", 0) == 0)
        return drop(r, probe + 18, true);
    if (action == "say-close") {
        ap_table_set(r->headers_out, "Connection", "close");
        return DECLINED;
    }
    if (action == "capture-and-close") {
        int status = capture(r, r->pool);
        r->connection->keepalive = -1;
        return status;
    }
    if (action == "chunked")
        return ap_setup_client_block(r, REQUEST_CHUNKED_ERROR);
    if (action == "dechunk")
        return dechunk(r);
    if (action == "setup-twice") {
        for (int round = 0; round < 2; ++round) {
            if (ap_setup_client_block(r, REQUEST_CHUNKED_ERROR) != OK)
                return HTTP_BAD_REQUEST;
            ap_should_client_block(r);
        }
        return OK;
    }
    if (action == "args") {
        r->args = ap_pstrdup(r->pool, "probe=1");
        return OK;
    }
    if (action == "linked") {
        bool linked = ap_find_linked_module("mod_ssl.c") != nullptr;
        return answer(r, HTTP_FORBIDDEN, linked ? "mod_ssl.c linked" : "mod_ssl.c not linked");
    }
    if (action == "headers") {
        std::string text;
        ap_table_do(walk_header, &text, r->headers_in, nullptr);
        return answer(r, HTTP_FORBIDDEN, text);
    }
    if (action == "host") {
        const char *host = ap_get_remote_host(r->connection, r->per_dir_config, REMOTE_NAME);
        return answer(r, HTTP_FORBIDDEN, std::string(host) + " " + ap_get_server_name(r));
    }
    if (action == "uri") {
        return answer(r, HTTP_FORBIDDEN,
                      std::string(r->uri) + " " + (r->args != nullptr ? r->args : "-"));
    }
    if (action == "uri-parts")
        return answer(r, HTTP_FORBIDDEN, uri_parts(r));
    if (action == "split") {
        ap_table_set(r->headers_out, "X-Split", "a\r\nInjected: yes");
        return OK;
    }
    if (action == "crash")
        raise(SIGSEGV);
    if (action == "deaf") {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigprocmask(SIG_BLOCK, &stop, nullptr);
        append_line("deaf.pid", std::to_string(getpid()));
        sleep(60);
        return OK;
    }
    if (action == "process") {
        return answer(r, HTTP_FORBIDDEN, std::to_string(getpid()) + " " + std::to_string(getuid()));
    }
    return DECLINED;
}

}  // namespace

extern "C" {
module MODULE_VAR_EXPORT probe_module = {
    STANDARD_MODULE_STUFF,
    probe_init,   /* initializer */
    nullptr,      /* dir config creater */
    nullptr,      /* dir merger */
    nullptr,      /* server config */
    nullptr,      /* merge server config */
    nullptr,      /* command table */
    nullptr,      /* handlers */
    nullptr,      /* filename translation */
    nullptr,      /* check_user_id */
    nullptr,      /* check auth */
    nullptr,      /* check access */
    nullptr,      /* type_checker */
    probe_fixups, /* fixups */
    nullptr,      /* logger */
    nullptr,      /* header parser */
    nullptr,      /* child_init */
    nullptr,      /* child_exit */
    nullptr       /* post read-request */
};
}
