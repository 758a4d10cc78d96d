// Where the server's error log goes.
#ifndef VELDGARD_WEBSERVER_ERROR_LOG_H
#define VELDGARD_WEBSERVER_ERROR_LOG_H

namespace httpd {

// Log lines go to fd (standard error until this is called).
void set_error_log(int fd);

}  // namespace httpd

#endif
