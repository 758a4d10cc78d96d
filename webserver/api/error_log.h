// Where the server's error log goes.
#ifndef VELDGARD_WEBSERVER_ERROR_LOG_H
#define VELDGARD_WEBSERVER_ERROR_LOG_H

#include <string>

namespace httpd {

// Log lines go to fd (standard error until this is called).
void set_error_log(int fd);

// A client's bytes as the log may show them: control and non-ASCII
// characters (and the backslash) as \xHH, so no client can forge a line.
std::string printable(const std::string &text);

}  // namespace httpd

#endif
