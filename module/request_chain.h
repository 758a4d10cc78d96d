// The chain of one client request in the server: its sub-requests (main
// names the request they serve) and internal redirects (prev names the
// request redirected). The chain's first request is the one read from the
// client; its pool lasts as long as the whole request.
#ifndef VREL_REQUEST_CHAIN_H
#define VREL_REQUEST_CHAIN_H

#include "httpd.h"

namespace vrel {

// The request that r was made for or redirected from; null for the first.
inline request_rec *origin_of(const request_rec *r) {
    return r->prev != nullptr ? r->prev : r->main;
}

inline request_rec *chain_first(request_rec *r) {
    while (request_rec *origin = origin_of(r)) {
        r = origin;
    }
    return r;
}

// Calls visit for r and every request it comes from, back to the first.
template <typename Visit>
void for_each_to_first(request_rec *r, Visit visit) {
    for (; r != nullptr; r = origin_of(r)) {
        visit(r);
    }
}

}  // namespace vrel

#endif
