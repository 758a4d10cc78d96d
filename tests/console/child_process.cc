// Programs started by the tests.

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// The pipe is close-on-exec, so across exec the program keeps only the copy that dup2 makes as its
// standard error.
ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::string &display) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], STDERR_FILENO);
        if (display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
        }
        std::vector<char *> args;
        for (const std::string &arg : argv) {
            args.push_back(const_cast<char *>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    close(fds[1]);
    error_fd_ = fds[0];
    // Non-blocking, so drain_error_output returns as soon as the pipe is empty instead of waiting
    // for the program to end.
    fcntl(error_fd_, F_SETFL, O_NONBLOCK);
    if (pid_ < 0) {
        ended_ = true;
    }
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (error_fd_ >= 0) {
        close(error_fd_);
    }
}

bool ChildProcess::running() {
    if (ended_) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the program still runs.
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
        return true;
    }
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
}

int ChildProcess::wait_for_exit(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running() && std::chrono::steady_clock::now() < deadline) {
        // Draining while waiting keeps a full pipe from blocking the program's writes to standard
        // error.
        drain_error_output();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    drain_error_output();
    return ended_ ? status_ : -1;
}

const std::string &ChildProcess::error_output() {
    drain_error_output();
    return error_output_;
}

void ChildProcess::drain_error_output() {
    char buffer[4096];
    ssize_t got;
    while (error_fd_ >= 0 && (got = read(error_fd_, buffer, sizeof buffer)) > 0) {
        error_output_.append(buffer, static_cast<size_t>(got));
    }
}
