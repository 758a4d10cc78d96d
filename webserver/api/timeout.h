// Reporting a read or write of a request that ran out of time.
#ifndef VELDGARD_WEBSERVER_TIMEOUT_H
#define VELDGARD_WEBSERVER_TIMEOUT_H

#include "httpd.h"

namespace httpd {

// Names the armed time-out (or what) in the error log; the request ends
// since its connection's stream stays timed out.
void report_timeout(request_rec *r, const char *what);

}  // namespace httpd

#endif
