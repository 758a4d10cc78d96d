/* A request target taken apart. */
#ifndef APACHE_UTIL_URI_H
#define APACHE_UTIL_URI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char *scheme;   /* "http" of an absolute target, else null */
    char *hostinfo; /* [user[:password]@]host[:port] of an absolute target, else null */
    char *user;
    char *password;
    char *hostname;
    char *port_str;
    char *path;
    char *query; /* everything after the '?', or null */
    char *fragment;
} uri_components;

#ifdef __cplusplus
}
#endif

#endif
