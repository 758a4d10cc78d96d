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
#endif

#endif
