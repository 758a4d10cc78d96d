/* Buffered connection streams of the module API. */
#ifndef APACHE_BUFF_H
#define APACHE_BUFF_H

#include "alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The stream's flags, as Apache 1.3 numbers them. */
#define B_RD (1)     /* reading is buffered */
#define B_WR (2)     /* writing is buffered */
#define B_RDWR (3)
#define B_EOF (4)    /* the input has ended: no more reads of fd_in */
#define B_RDERR (16) /* a read failed */
#define B_WRERR (32) /* a write failed */
#define B_ERROR (48)

typedef struct buff_struct BUFF;

struct buff_struct {
    int flags;
    unsigned char *inptr; /* the next byte of the input buffer to read */
    int incnt;            /* bytes left in the input buffer from inptr on */
    unsigned char *inbase;
    int bufsiz; /* size of the buffer at inbase */

    pool *pool;
    int fd;    /* the descriptor written to */
    int fd_in; /* the descriptor read from */

    /* The stand-in server's own state. */
    int sock;      /* the connection's socket, which fd and fd_in start as */
    int timeout;   /* seconds a read or write may wait */
    int timed_out; /* a read or write ran out of time */
    /* When non-zero, the CLOCK_MONOTONIC millisecond by which input must
     * have come, however little time each read takes. */
    long long deadline;
};

/* Makes fd_in the stream's input and fd_out its output. The bytes already
 * in the input buffer stay there, ahead of what fd_in gives. */
API_EXPORT(void) ap_bpushfd(BUFF *fb, int fd_in, int fd_out);

/* Sets (value non-zero) or clears flag; returns value. */
API_EXPORT(int) ap_bsetflag(BUFF *fb, int flag, int value);
#define ap_bgetflag(fb, flag) ((fb)->flags & (flag))

#ifdef __cplusplus
}
#endif

#endif
