// The socket the server listens on.
#ifndef VELDGARD_WEBSERVER_LISTENER_H
#define VELDGARD_WEBSERVER_LISTENER_H

#include <string>

namespace httpd {

// A listening socket, not blocking, bound to address:port, or -1 with
// error set.
int open_listener(const std::string &address, int port, std::string &error);

}  // namespace httpd

#endif
