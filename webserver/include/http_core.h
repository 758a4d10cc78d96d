/* Core server facilities that modules call. */
#ifndef APACHE_HTTP_CORE_H
#define APACHE_HTTP_CORE_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of ap_get_remote_host. */
#define REMOTE_HOST (0)     /* the name, or null when none is known */
#define REMOTE_NAME (1)     /* the name when looked up, else the address */
#define REMOTE_NOLOOKUP (2) /* as REMOTE_NAME, but never looks up */
#define REMOTE_DOUBLE_REV (3)

API_EXPORT(const char *) ap_get_remote_host(conn_rec *conn, void *dir_config, int type);
/* The server's name for this request (with UseCanonicalName Off, the
 * client's Host header). */
API_EXPORT(const char *) ap_get_server_name(request_rec *r);
API_EXPORT(unsigned) ap_get_server_port(const request_rec *r);
/* Makes string the body of this request's answer with the given status;
 * the server keeps its own copy. */
API_EXPORT(void) ap_custom_response(request_rec *r, int status, char *string);

#ifdef __cplusplus
}
#endif

#endif
