/* Request processing. */
#ifndef APACHE_HTTP_REQUEST_H
#define APACHE_HTTP_REQUEST_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

API_EXPORT(int) ap_is_initial_req(request_rec *r);

#ifdef __cplusplus
}
#endif

#endif
