// Time-outs. Every read and write of a connection waits at most the
// server's Timeout, which is what an armed time-out restarted after each
// block amounts to; arming one names it for the error log.
#include "http_core.h"
#include "http_log.h"
#include "http_main.h"
#include "request_state.h"
#include "timeout.h"

API_EXPORT(void) ap_hard_timeout(char *name, request_rec *r) {
    httpd::state_of(r).timeout_name = name != nullptr ? name : "";
}

API_EXPORT(void) ap_soft_timeout(char *name, request_rec *r) {
    ap_hard_timeout(name, r);
}

API_EXPORT(void) ap_reset_timeout(request_rec *) {}

API_EXPORT(void) ap_kill_timeout(request_rec *r) {
    httpd::state_of(r).timeout_name.clear();
}

namespace httpd {

void report_timeout(request_rec *r, const char *what) {
    const std::string &armed = state_of(r).timeout_name;
    const char *host = ap_get_remote_host(r->connection, r->per_dir_config, REMOTE_NAME);
    ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, r->server, "%s timed out for %s",
                 armed.empty() ? what : armed.c_str(), host);
}

}  // namespace httpd
