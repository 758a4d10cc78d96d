/* Reading the request body and sending the answer. */
#ifndef APACHE_HTTP_PROTOCOL_H
#define APACHE_HTTP_PROTOCOL_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the body can be read under read_policy, else an HTTP status. */
API_EXPORT(int) ap_setup_client_block(request_rec *r, int read_policy);
/* Non-zero when a body is still to be read; sends the interim 100 answer
 * once when the client asked for one. */
API_EXPORT(int) ap_should_client_block(request_rec *r);
/* Bytes read into buffer, 0 at the end of the body, -1 on an error. */
API_EXPORT(long) ap_get_client_block(request_rec *r, char *buffer, int bufsiz);
API_EXPORT(int) ap_discard_request_body(request_rec *r);

/* The answer's head goes out together with the body, with its length, once
 * the handler has returned; what the handler writes is kept until then. */
API_EXPORT(void) ap_send_http_header(request_rec *r);
API_EXPORT(int) ap_rputs(const char *str, request_rec *r);
API_EXPORT(int) ap_rwrite(const void *buf, int nbyte, request_rec *r);

#ifdef __cplusplus
}
#endif

#endif
