// Xvfb started with -displayfd, so parallel tests never share a display.

#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kStartTimeoutMs = 30000;

// Xvfb also binds /tmp/.X11-unix/X<n>, which servers in other network
// namespaces (parallel sandboxed tests) would unlink and take over. Clients
// reach it by its abstract socket, private to the network namespace, so the
// socket directory is made private to Xvfb where a mount namespace can be had.
void private_socket_directory() {
    if (unshare(CLONE_NEWNS) != 0) {
        return;
    }
    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    mkdir("/tmp/.X11-unix", 01777);
    mount("veldgard-x11", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777");
}

[[noreturn]] void give_up(const char *what) {
    fprintf(stderr, "Xvfb: %s\n", what);
    abort();
}

}  // namespace

XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        give_up("no pipe");
    }
    pid_ = fork();
    if (pid_ < 0) {
        give_up("no fork");
    }
    if (pid_ == 0) {
        close(fds[0]);
        private_socket_directory();
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", "1280x1024x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    pollfd reader = {fds[0], POLLIN, 0};
    while (number.empty() || number.back() != '\n') {
        char c;
        if (poll(&reader, 1, kStartTimeoutMs) <= 0 || read(fds[0], &c, 1) != 1) {
            give_up("did not name its display");
        }
        number += c;
    }
    close(fds[0]);
    number.pop_back();
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}
