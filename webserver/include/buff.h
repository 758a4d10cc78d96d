/* Buffered connection streams of the module API. */
#ifndef APACHE_BUFF_H
#define APACHE_BUFF_H

#include "alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct buff_struct BUFF;

struct buff_struct {
    pool *pool;
    int fd;    /* the descriptor written to */
    int fd_in; /* the descriptor read from */
    /* The server's own read buffer: inbuf[inpos, inlen) is read but unused. */
    int inpos;
    int inlen;
    unsigned char inbuf[8192];

    /* The stand-in server's own state. */
    int sock;      /* the connection's socket, which fd and fd_in start as */
    int timeout;   /* seconds a read or write may wait */
    int timed_out; /* a read or write ran out of time */
    /* When non-zero, the CLOCK_MONOTONIC millisecond by which input must
     * have come, however little time each read takes. */
    long long deadline;
};

/* Makes fd_in the stream's input and fd_out its output for the rest of the
 * connection. */
API_EXPORT(void) ap_bpushfd(BUFF *fb, int fd_in, int fd_out);

#ifdef __cplusplus
}
#endif

#endif
