/* Core types and constants of the module API. */
#ifndef APACHE_HTTPD_H
#define APACHE_HTTPD_H

#include "ap_config.h"
#include "alloc.h"
#include "buff.h"
#include "ap.h"
#include "util_uri.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SERVER_BASEVERSION "Apache/1.3.42"
#define HUGE_STRING_LEN 8192
#define MAX_STRING_LEN HUGE_STRING_LEN

/* Results of a module's hooks. */
#define DECLINED -1
#define DONE -2
#define OK 0

#define HTTP_CONTINUE 100
#define HTTP_OK 200
#define HTTP_NO_CONTENT 204
#define HTTP_MOVED_PERMANENTLY 301
#define HTTP_NOT_MODIFIED 304
#define HTTP_BAD_REQUEST 400
#define HTTP_FORBIDDEN 403
#define HTTP_NOT_FOUND 404
#define HTTP_METHOD_NOT_ALLOWED 405
#define HTTP_REQUEST_TIME_OUT 408
#define HTTP_LENGTH_REQUIRED 411
#define HTTP_REQUEST_ENTITY_TOO_LARGE 413
#define HTTP_REQUEST_URI_TOO_LARGE 414
#define HTTP_INTERNAL_SERVER_ERROR 500
#define HTTP_NOT_IMPLEMENTED 501
#define HTTP_SERVICE_UNAVAILABLE 503
#define HTTP_VERSION_NOT_SUPPORTED 505

#define M_GET 0
#define M_PUT 1
#define M_POST 2
#define M_DELETE 3
#define M_CONNECT 4
#define M_OPTIONS 5
#define M_TRACE 6
#define M_INVALID 7

/* Body reading policies of ap_setup_client_block. */
#define REQUEST_NO_BODY 0
#define REQUEST_CHUNKED_ERROR 1
#define REQUEST_CHUNKED_DECHUNK 2
#define REQUEST_CHUNKED_PASS 3

typedef struct server_rec server_rec;
typedef struct conn_rec conn_rec;
typedef struct request_rec request_rec;
typedef struct module_struct module;

/* The records below carry the fields that modules read; the stand-in server
 * keeps the rest of its per-request state in the fields after them. */

struct server_rec {
    server_rec *next;
    char *server_hostname; /* ServerName */
    unsigned short port;
    char *error_fname;
    int timeout;            /* seconds a read or write may wait */
    int keep_alive_timeout; /* seconds between kept-alive requests */
    int keep_alive;
    uid_t server_uid;
    gid_t server_gid;
    int use_canonical_name;
    int hostname_lookups;
    long limit_req_body;
};

struct conn_rec {
    pool *pool;
    server_rec *server;
    BUFF *client;
    char *remote_ip;   /* numeric address of the client */
    char *remote_host; /* its name, once looked up */
    unsigned aborted : 1;
    signed int keepalive : 2;
    int keepalives;
    char *local_ip;
};

struct request_rec {
    pool *pool;
    conn_rec *connection;
    server_rec *server;

    /* The request chain: the request before an internal redirect, the one
     * after it, and the main request of a sub-request. The stand-in makes
     * neither, so all three stay null. */
    request_rec *next;
    request_rec *prev;
    request_rec *main;

    char *the_request; /* the request line */
    int header_only;   /* HEAD */
    char *protocol;
    int proto_num; /* 1000 * major + minor */
    const char *hostname;

    time_t request_time;
    const char *status_line;
    int status;

    const char *method;
    int method_number;
    long bytes_sent;

    long clength;
    long remaining;
    long read_length;
    int read_body;
    int read_chunked;
    unsigned expecting_100;

    table *headers_in;
    table *headers_out;
    table *err_headers_out;
    table *notes;

    const char *content_type;
    const char *handler;

    char *unparsed_uri;        /* the request target as sent */
    uri_components parsed_uri; /* its parts */
    char *uri;
    char *filename;
    char *args;

    void *per_dir_config;
    void *request_config; /* one slot per module, for its own use */

    /* The stand-in server's own state of this request. */
    struct server_request_state *state;
};

API_EXPORT(const char *) ap_get_server_version(void);
API_EXPORT(void) ap_add_version_component(const char *component);

#ifdef __cplusplus
}
#endif

#endif
