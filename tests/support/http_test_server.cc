// Server roots, programs run to their end, and the httpd of one test.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "http_test.h"

namespace veldgard::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A fresh directory that a server's children may read when they run as
// another user.
std::string make_temp_dir(const char *pattern) {
    // mkdtemp replaces the XXXXXX in the string's own buffer; "" when no directory could be made.
    std::string name = pattern;
    if (::mkdtemp(name.data()) == nullptr)
        return "";
    ::chmod(name.c_str(), 0755);
    return name;
}

std::vector<char *> argv_of(const std::string &program, const std::vector<std::string> &args) {
    // The pointers point into program and args, so the vector is usable only while those strings
    // live; execv needs the final null.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Forks program with its output going to out_fd.
pid_t spawn(const std::string &program, const std::vector<std::string> &args, int out_fd) {
    // The argument array is built before fork, so the child only redirects and execs.
    std::vector<char *> argv = argv_of(program, args);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(out_fd, STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    // The message goes to out_fd, since both streams were redirected before exec; 127 is the
    // shell's status for a program that could not be run.
    std::perror("exec");
    ::_exit(127);
}

// Waits for pid until deadline; its exit status, or -1 when it was killed
// or did not end in time (then it is killed and reaped).
int reap(pid_t pid, Clock::time_point deadline) {
    // Polls every 10 ms with WNOHANG, retries on EINTR, and gives -1 for any other waitpid error;
    // past the deadline the child is killed and waited for without a limit.
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// The ErrorLog a configuration names, relative to root; the default else.
std::string error_log_of(const ServerRoot &root) {
    // The last ErrorLog line wins; a commented "#ErrorLog" has another first word and is skipped.
    // A relative value such as "logs/err" becomes root/logs/err.
    std::istringstream config(root.read_file("conf/httpd.conf"));
    std::string line;
    std::string log = "logs/error_log";
    while (std::getline(config, line)) {
        std::istringstream words(line);
        std::string directive, value;
        if (words >> directive >> value && directive == "ErrorLog")
            log = value;
    }
    return log[0] == '/' ? log : root.file(log);
}

}  // namespace

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An unreadable file copies no characters, so the result is "".
    text << in.rdbuf();
    return text.str();
}

const char *httpd_path() {
    // The path is fixed when this file is compiled.
    return VELDGARD_HTTPD_PATH;
}

const char *ssl_probe_module_path() {
    return VELDGARD_SSL_PROBE_MODULE_PATH;
}

ServerRoot::ServerRoot(std::string dir) {
    // With a dir given it is used as is and the subdirectories are made in it; create_directories
    // does not fail on ones already there.
    path_ = dir.empty() ? make_temp_dir("/tmp/veldgard-root-XXXXXX") : dir;
    for (const char *sub : {"conf", "htdocs", "logs"}) fs::create_directories(path_ + "/" + sub);
}

ServerRoot::~ServerRoot() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing, and a dir passed in is removed like
    // a temporary one.
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

void ServerRoot::write_config(const std::string &text) const {
    write_file("conf/httpd.conf", text);
}

void ServerRoot::write_file(const std::string &relative, const std::string &content) const {
    fs::path target = file(relative);
    fs::create_directories(target.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on return.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
}

std::string ServerRoot::read_file(const std::string &relative) const {
    return test::read_file(file(relative));
}

CommandResult run_command(const std::string &program, const std::vector<std::string> &args,
                          milliseconds timeout) {
    CommandResult result;
    int pipe_fds[2];
    // Without a pipe the result stays at exit_status -1 and empty output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return result;
    pid_t pid = spawn(program, args, pipe_fds[1]);
    ::close(pipe_fds[1]);
    auto deadline = Clock::now() + timeout;
    // The output is read until its pipe closes, which a daemon the program
    // started may keep open: so only until the program itself has ended.
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        pollfd watched{pipe_fds[0], POLLIN, 0};
        // Polling at most 50 ms at a time lets waitpid be checked between reads; a poll error ends
        // the loop.
        if (left <= 0 || ::poll(&watched, 1, static_cast<int>(std::min<long>(left, 50))) < 0) {
            break;
        }
        // revents also reports POLLHUP; the read then returns 0 and ends the loop.
        if (watched.revents != 0) {
            char block[4096];
            ssize_t got = ::read(pipe_fds[0], block, sizeof block);
            if (got <= 0)
                break;
            result.output.append(block, static_cast<size_t>(got));
            continue;
        }
        int status = 0;
        // An exit is only noticed when no output is waiting, so output already written is read
        // first.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid = -1;
            break;
        }
    }
    // Still positive when end of file, an error or the deadline ended the loop first; reap then
    // waits until that same deadline before killing.
    if (pid > 0)
        result.exit_status = reap(pid, deadline);
    // Non-blocking, so what is left is drained without waiting on a daemon that still holds the
    // write end.
    int flags = ::fcntl(pipe_fds[0], F_GETFL);
    ::fcntl(pipe_fds[0], F_SETFL, flags | O_NONBLOCK);
    char block[4096];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], block, sizeof block)) > 0) result.output.append(block, got);
    ::close(pipe_fds[0]);
    return result;
}

CommandResult run_httpd(const std::vector<std::string> &args, milliseconds timeout) {
    return run_command(httpd_path(), args, timeout);
}

bool wait_for_port(int port, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (Clock::now() < deadline) {
        // A fresh socket per attempt; the connection is closed as soon as it is made, so the
        // server sees an empty one.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool accepted = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (accepted)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Httpd::start(const ServerRoot &root, int port, const std::vector<std::string> &extra_args) {
    stop();
    failure_.clear();
    output_file_ = root.file("logs/httpd.output");
    error_log_ = error_log_of(root);
    // Counted before the spawn, so ready lines from an earlier run logged to the same file do not
    // count as this start.
    int ready_before = ready_lines();
    int out_fd = ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> args = {"-d", root.path(), "-F"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = spawn(httpd_path(), args, out_fd);
    ::close(out_fd);
    // Ten seconds in all; each pass waits at most 50 ms for the port.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (!running()) {
            failure_ = "httpd ended at start-up with status " + std::to_string(exit_status_) +
                       ": " + output();
            return false;
        }
        // The port alone is not enough: it may accept before the modules' init hooks are done and
        // the ready line is logged. With one line before, two are needed.
        if (wait_for_port(port, milliseconds(50)) && ready_lines() > ready_before)
            return true;
    }
    failure_ = "httpd did not come up on port " + std::to_string(port) + ": " + output();
    // Kills the process that failed to come up so it does not outlive the test.
    stop();
    return false;
}

int Httpd::ready_lines() const {
    std::string log = read_file(error_log_);
    int count = 0;
    // Counts every occurrence in the whole log; stepping one past each match keeps it from being
    // counted again.
    for (size_t at = 0; (at = log.find("resuming normal operations", at)) != std::string::npos;
         ++at) {
        ++count;
    }
    return count;
}

bool Httpd::wait_for_log_count(int count, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (ready_lines() >= count)
            return true;
        // A server that ended cannot log again, so the wait ends early.
        if (!running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Httpd::restart(int signal) {
    failure_.clear();
    if (!running()) {
        failure_ = "httpd is not running";
        return false;
    }
    // Counted before the signal, so the restart's own line makes before + 1.
    int before = ready_lines();
    ::kill(pid_, signal);
    if (wait_for_log_count(before + 1, milliseconds(10000)))
        return true;
    failure_ = "httpd did not restart: " + read_file(error_log_);
    return false;
}

bool Httpd::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Reaps at most once: after the child is reaped pid_ is -1 and every later call returns false
    // without waitpid.
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
}

int Httpd::stop() {
    if (!running())
        return exit_status_;
    ::kill(pid_, SIGTERM);
    // Ten seconds to end after SIGTERM, then SIGKILL.
    exit_status_ = reap(pid_, Clock::now() + std::chrono::seconds(10));
    pid_ = -1;
    return exit_status_;
}

std::string Httpd::output() const {
    return read_file(output_file_);
}

}  // namespace veldgard::test
