/* Block reasons, the log line and the 403 page of a stopped request. */
#ifndef VREL_BLOCK_PAGE_H
#define VREL_BLOCK_PAGE_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The reasons for stopping a request, by their index in vrel_errors. */
enum {
    VREL_TOO_LONG = 0,
    VREL_DIRECTORY_TRAVERSAL = 1,
    VREL_HEADER_TOO_LONG = 2,
    VREL_FORBIDDEN_WORD = 3,
    VREL_SHELLCODE = 4,
    VREL_NON_PRINTABLE = 5,
    VREL_METHOD_NOT_ALLOWED = 6
};

#define VREL_REASONS 7
extern const char *const vrel_errors[VREL_REASONS];

/* Logs "<reason> from <client>" and sets the block page as the body of the
 * request's 403 answer; the caller then returns 403. */
void vrel_raise_error(request_rec *r, int reason);

#ifdef __cplusplus
}

namespace vrel {

// The two halves of vrel_raise_error. The page goes to r and every request
// that r comes from, back to the chain's first: the server answers a
// sub-request's 403 through the request it serves, and a redirected
// request's error through the one that failed first.
void log_block(request_rec *r, int reason);
void set_block_page(request_rec *r, int reason);

}  // namespace vrel
#endif

#endif
