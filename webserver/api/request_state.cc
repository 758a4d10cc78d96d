/*
 * Gives each request one server_request_state, made on first use and deleted by a cleanup on the
 * request's pool when that pool is cleared.
 */
#include "request_state.h"

namespace httpd {

namespace {

void delete_state(void *state) {
    delete static_cast<server_request_state *>(state);
}

}  // namespace

server_request_state &state_of(request_rec *r) {
    if (r->state == nullptr) {
        r->state = new server_request_state;
        ap_register_cleanup(r->pool, r->state, delete_state, ap_null_cleanup);
    }
    return *r->state;
}

}  // namespace httpd
