/*
 * Runs a program on a pseudo-terminal so a test can wait for its prompts, type keys and collect
 * everything it wrote. The constructor forks through forkpty: the child changes directory and
 * execs argv[0], and the parent keeps the master descriptor. read_some appends whatever the master
 * offers to output_ and sets closed_ once the other end is gone. expect searches output_ from
 * cursor_ and moves cursor_ past each match, and wait_exit drains output while reaping the child.
 * The destructor kills and reaps any child that wait_exit did not reap.
 */
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_terminal {

namespace {

using clock = std::chrono::steady_clock;

// Line editing with Ctrl-D as end of input, as a login terminal has it, but
// without echo and without output processing.
termios quiet_line_mode() {
    // Value-initialised, so every flag not set below is off: without ECHO typed keys never reach
    // output_, and without OPOST newlines are not turned into CR LF.
    termios mode{};
    mode.c_iflag = 0;
    mode.c_oflag = 0;
    mode.c_cflag = CS8 | CREAD;
    mode.c_lflag = ICANON | ISIG;
    // ASCII control codes: 4 is Ctrl-D, 3 is Ctrl-C and 127 is DEL.
    mode.c_cc[VEOF] = 4;
    mode.c_cc[VINTR] = 3;
    mode.c_cc[VERASE] = 127;
    mode.c_cc[VMIN] = 1;
    cfsetspeed(&mode, B38400);
    return mode;
}

// Clamps to zero once the deadline has passed, because a negative timeout would make poll wait
// forever.
int remaining_ms(clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The environment with TERM naming a terminal that can be cleared.
std::vector<std::string> terminal_environment() {
    std::vector<std::string> variables;
    // Copies the environment without any TERM entries, so exactly one TERM, the one appended
    // below, reaches the child.
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "TERM=", 5) != 0) {
            variables.emplace_back(*variable);
        }
    }
    variables.emplace_back("TERM=xterm");
    return variables;
}

// The pointers point into the strings' buffers, so texts must outlive them unchanged; the trailing
// nullptr is the terminator execve needs.
std::vector<char *> pointers_to(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

terminal::terminal(std::vector<std::string> argv, const std::string &directory) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> environment = terminal_environment();
    std::vector<char *> args = pointers_to(argv);
    std::vector<char *> variables = pointers_to(environment);
    termios mode = quiet_line_mode();
    // 24 rows by 80 columns.
    winsize size{24, 80, 0, 0};
    child_ = forkpty(&master_, nullptr, &mode, &size);
    if (child_ < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (child_ == 0) {
        // Exit statuses 126 for a failed chdir and 127 for a failed exec, as shells report them;
        // _exit skips the atexit handlers and stdio flushing copied from the parent.
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        execve(args[0], args.data(), variables.data());
        _exit(127);
    }
}

terminal::~terminal() {
    // child_ stays positive until wait_exit reaps the child, so a run that timed out is killed
    // here.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close(master_);
}

// True only when bytes were appended; a timeout, a poll error or a closed terminal all give false.
bool terminal::read_some(std::chrono::milliseconds timeout) {
    if (closed_) {
        return false;
    }
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    ssize_t length = read(master_, chunk, sizeof chunk);
    if (length <= 0) {
        // EIO: every holder of the terminal's other end has gone.
        closed_ = true;
        return false;
    }
    output_.append(chunk, static_cast<std::size_t>(length));
    return true;
}

// A match must start at or after cursor_: with output_ "x[nobody]: " and cursor_ 0, "[nobody]: "
// is found at 1 and cursor_ becomes 11, so the same prompt is not matched twice.
bool terminal::expect(const std::string &text, std::chrono::milliseconds timeout) {
    auto deadline = clock::now() + timeout;
    for (;;) {
        std::size_t at = output_.find(text, cursor_);
        if (at != std::string::npos) {
            cursor_ = at + text.size();
            return true;
        }
        if (closed_ || clock::now() >= deadline) {
            return false;
        }
        // Each read waits only for the time left, so the whole call keeps to its timeout.
        read_some(std::chrono::milliseconds(remaining_ms(deadline)));
    }
}

void terminal::type(const std::string &keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        // write may take fewer bytes than asked, so the loop resends the remainder until every key
        // is written.
        ssize_t length = write(master_, keys.data() + done, keys.size() - done);
        if (length <= 0) {
            throw std::runtime_error(std::string("typing: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(length);
    }
}

int terminal::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = clock::now() + timeout;
    int status = 0;
    for (;;) {
        // Drains what is already waiting, so a child blocked on a full terminal buffer can go on
        // and exit.
        while (read_some(0ms)) {
        }
        pid_t done = waitpid(child_, &status, WNOHANG);
        if (done == child_) {
            child_ = -1;
            // After the child has exited, output still buffered in the master is read until 100 ms
            // pass with nothing new.
            while (read_some(100ms)) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (clock::now() >= deadline) {
            return -1;
        }
        if (!read_some(50ms)) {
            // Once closed_ is set, read_some returns at once, and this sleep keeps the loop from
            // spinning.
            std::this_thread::sleep_for(10ms);
        }
    }
}

}  // namespace testing_terminal
