// Serving the requests of one client connection.
#ifndef VELDGARD_WEBSERVER_CONNECTION_H
#define VELDGARD_WEBSERVER_CONNECTION_H

#include <netinet/in.h>

#include "config.h"
#include "httpd.h"

namespace httpd {

// A fresh request of the connection, with a pool of its own under the
// connection's.
request_rec *make_request(conn_rec *conn);

// Serves requests on sock until the connection ends; closes sock.
void serve_connection(pool *child_pool, server_rec *server, const ServerConfig &config, int sock,
                      const sockaddr_in &peer);

}  // namespace httpd

#endif
