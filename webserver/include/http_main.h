/* Time-outs of the request being served. */
#ifndef APACHE_HTTP_MAIN_H
#define APACHE_HTTP_MAIN_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Arms the server's time-out for r; when it runs out the request ends and
 * name goes to the error log. */
API_EXPORT(void) ap_hard_timeout(char *name, request_rec *r);
API_EXPORT(void) ap_soft_timeout(char *name, request_rec *r);
API_EXPORT(void) ap_reset_timeout(request_rec *r);
API_EXPORT(void) ap_kill_timeout(request_rec *r);

#ifdef __cplusplus
}
#endif

#endif
