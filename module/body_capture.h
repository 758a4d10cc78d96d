/* Reading the request body into memory and a temporary file that goes back
 * to the server as the request's input. */
#ifndef VREL_BODY_CAPTURE_H
#define VREL_BODY_CAPTURE_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the body cannot be read (or captured safely), else 0; with a body,
 * *body then points to its memory copy and *length holds its byte count. */
int vrel_read_post(request_rec *r, char **body, int *length);
void swap_fd_in(request_rec *r, int fd);
void cleanup(void *file_name);

#ifdef __cplusplus
}

namespace vrel {

// vrel_read_post after its first step: for a caller that has set up the
// reading (ap_setup_client_block with REQUEST_CHUNKED_ERROR, which
// accepted it) and weighed the announced length, r->remaining, itself.
int capture_body(request_rec *r, char **body, int *length);

}  // namespace vrel
#endif

#endif
