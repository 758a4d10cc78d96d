/* Block reasons, the log line and the 403 page of a stopped request. */
#ifndef VREL_BLOCK_PAGE_H
#define VREL_BLOCK_PAGE_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VREL_REASONS 7
extern const char *const vrel_errors[VREL_REASONS];

void vrel_raise_error(request_rec *r, int reason);

#ifdef __cplusplus
}
#endif

#endif
