/* A request target taken apart. */
#ifndef APACHE_UTIL_URI_H
#define APACHE_UTIL_URI_H

#include "alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char *scheme;   /* of an absolute target ("http"), else null */
    char *hostinfo; /* [user[:password]@]host[:port] of an absolute target, else null */
    char *user;
    char *password;
    char *hostname;
    char *port_str; /* the digits after the host's ':' (of a Host header too) */
    char *path;     /* null when the target has none */
    char *query;    /* everything after the '?' up to a '#', or null */
    char *fragment;
} uri_components;

/* Fills parts from uri: a target that does not begin with "scheme://" is a
 * path. Returns HTTP_OK, or HTTP_BAD_REQUEST when the port is not a number. */
API_EXPORT(int) ap_parse_uri_components(pool *p, const char *uri, uri_components *parts);

#ifdef __cplusplus
}
#endif

#endif
