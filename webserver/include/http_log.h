/* The server's error log. */
#ifndef APACHE_HTTP_LOG_H
#define APACHE_HTTP_LOG_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Levels run from most to least urgent. */
#define APLOG_EMERG 0
#define APLOG_ALERT 1
#define APLOG_CRIT 2
#define APLOG_ERR 3
#define APLOG_WARNING 4
#define APLOG_NOTICE 5
#define APLOG_INFO 6
#define APLOG_DEBUG 7
/* At 8 it is a bit above every level (0 to 7), so it can be OR-ed with one. */
#define APLOG_NOERRNO (APLOG_DEBUG + 1)
/* Supplies the file and line arguments that ap_log_error and ap_log_rerror take first. */
#define APLOG_MARK __FILE__, __LINE__

API_EXPORT_NONSTD(void)
ap_log_error(const char *file, int line, int level, const server_rec *s, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
API_EXPORT_NONSTD(void)
ap_log_rerror(const char *file, int line, int level, const request_rec *r, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#ifdef __cplusplus
}
#endif

#endif
