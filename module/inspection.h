/* The road of one request through the protections. */
#ifndef VREL_INSPECTION_H
#define VREL_INSPECTION_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name of the module's record, by which the server knows it. */
#define VREL_MODULE_NAME "mod_vrel.c"

int vrel_request(request_rec *r);       /* the fixups hook */
int vrel_check_request(request_rec *r); /* 403, 0, or 1 */
int vrel_check_header(void *reason, const char *name, const char *value);

#ifdef __cplusplus
}
#endif

#endif
