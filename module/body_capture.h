/* Reading the request body into memory and a nameless temporary file that
 * is the connection's input for the rest of the request. */
#ifndef VREL_BODY_CAPTURE_H
#define VREL_BODY_CAPTURE_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the body cannot be read (or captured safely), else 0; with a body,
 * *body then points to its memory copy and *length holds its byte count.
 * The body is read once for r's whole chain, through its first request. */
int vrel_read_post(request_rec *r, char **body, int *length);
/* Makes fd the input of r's connection until r's pool ends; then the
 * connection reads its own input again, from the bytes it held beyond the
 * body on. */
void swap_fd_in(request_rec *r, int fd);

#ifdef __cplusplus
}

namespace vrel {

// vrel_read_post after its first step: for a caller that has set up the
// reading on r's first request (ap_setup_client_block with
// REQUEST_CHUNKED_ERROR, which accepted it) and weighed the announced
// length, its remaining, itself. A capture that fails ends the connection
// after the answer.
int capture_body(request_rec *r, char **body, int *length);

// Closes the connection after the answer to r, whichever request of r's
// chain gives it: for a body left unread, or read only in part.
void end_connection_after_answer(request_rec *r);

}  // namespace vrel
#endif

#endif
