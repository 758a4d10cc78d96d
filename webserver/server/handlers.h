// The content handlers: the echo handler and static files.
#ifndef VELDGARD_WEBSERVER_HANDLERS_H
#define VELDGARD_WEBSERVER_HANDLERS_H

#include "config.h"
#include "httpd.h"

namespace httpd {

// Answers r with the handler its path calls for. Returns OK when r's answer
// is set, else the error status to answer with.
int run_handler(request_rec *r, const ServerConfig &config);

}  // namespace httpd

#endif
