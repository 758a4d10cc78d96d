// Reading a request's line and headers into its record.
#ifndef VELDGARD_WEBSERVER_REQUEST_READER_H
#define VELDGARD_WEBSERVER_REQUEST_READER_H

#include "httpd.h"

namespace httpd {

// The connection ended, or stayed silent, before a request began.
constexpr int no_request = -1;

// Reads the next request of r's connection into r. Returns OK, no_request,
// or the error status to answer with.
int read_request(request_rec *r);

}  // namespace httpd

#endif
