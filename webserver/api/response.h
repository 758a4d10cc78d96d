// Writing the answer to a request.
#ifndef VELDGARD_WEBSERVER_RESPONSE_H
#define VELDGARD_WEBSERVER_RESPONSE_H

#include <string>

#include "httpd.h"

namespace httpd {

// The status that an answer's line gives for status: a value that is no
// HTTP status goes out as 500, as in the real server, though the request
// keeps it and the connection is kept or closed on it. Custom responses
// are kept by this status too.
int answered_status(int status);

// "404 Not Found" and the like; a status without a text of its own gets its
// class's first one.
const char *status_line_of(int status);

// Sets r's answer for an error status: the custom response a module set for
// it, else the server's own short page.
void set_error_answer(request_rec *r, int status);

// Whether the comma-separated list holds token (without regard to case).
bool has_token(const char *list, const char *token);

// Whether the headers hold "Connection: close".
bool says_close(const table *headers);

// Sends the whole answer: head and the body the handler wrote.
bool send_answer(request_rec *r);

}  // namespace httpd

#endif
