/*
 * Opens the server's IPv4 listening socket. resolve turns the configured address into an in_addr,
 * trying the numeric dotted form first and a name lookup only when that fails. open_listener then
 * makes a non-blocking socket, binds it to the address and port, and listens. Each failure puts an
 * Apache-style message in error and returns -1, closing the socket if it was already made.
 */
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "listener.h"

namespace httpd {

namespace {

bool resolve(const std::string &address, in_addr &resolved) {
    if (inet_pton(AF_INET, address.c_str(), &resolved) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0)
        return false;
    // With AF_INET asked for, the first result's address is a sockaddr_in. Only that first address
    // is taken.
    resolved = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// This reads errno, so it must run right after the failing call, before anything else can change
// it.
std::string system_error(const std::string &what) {
    return "(" + std::to_string(errno) + ")" + std::strerror(errno) + ": " + what;
}

}  // namespace

int open_listener(const std::string &address, int port, std::string &error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (!resolve(address, local.sin_addr)) {
        error = "Cannot resolve host name " + address + " --- exiting!";
        return -1;
    }
    // Not blocking: the children that wait on it race for each connection.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = system_error("make_sock: failed to get a socket");
        return -1;
    }
    // Lets bind succeed while connections of an earlier socket on the same port still linger, as
    // after a restart.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        error = system_error("make_sock: could not bind to address " + address + " port " +
                             std::to_string(port));
        ::close(fd);
        return -1;
    }
    if (::listen(fd, 511) != 0) {
        error = system_error("make_sock: unable to listen for connections");
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace httpd
