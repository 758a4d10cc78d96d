// What the server keeps of a request beyond the fields modules read.
#ifndef VELDGARD_WEBSERVER_REQUEST_STATE_H
#define VELDGARD_WEBSERVER_REQUEST_STATE_H

#include <map>
#include <string>

#include "httpd.h"

struct server_request_state {
    // The answer's body as the handler wrote it; it goes out at the end of
    // the request with its length, so an answer always goes out whole.
    std::string body;
    std::map<int, std::string> custom_responses;

    // Reading of the body.
    bool chunked_done = false;         // the last chunk and trailer were read
    bool socket_body_started = false;  // some of the body was read from the socket
    bool socket_body_done = false;     // the socket holds nothing more of it
    int body_error = 0;                // status for a body that could not be read

    std::string timeout_name;  // label of the armed time-out, empty when none
};

namespace httpd {

// r's state, made on first use; it lives as long as r's pool.
server_request_state &state_of(request_rec *r);

}  // namespace httpd

#endif
