// Start-up, prefork children, restart on SIGHUP (or SIGUSR1) and stop on SIGTERM. The
// parent takes signals through a signalfd, so nothing runs in a handler,
// and once a second sees to it that there are children to serve. Both a
// stop and a restart stop the children, which end the request in progress
// and clear their pools before they exit.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "connection.h"
#include "error_log.h"
#include "http_log.h"
#include "linked_modules.h"
#include "listener.h"
#include "process.h"
#include "version.h"

namespace httpd {

namespace {

// The signals that stop or restart the server; a child that gets one stops.
constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

// How long stopped children may take to end their requests before they are
// killed.
constexpr auto stop_wait = std::chrono::seconds(3);

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals) sigaddset(&set, sig);
    return set;
}

sigset_t parent_signals() {
    sigset_t set = stop_set();
    sigaddset(&set, SIGCHLD);
    return set;
}

// A child's stop. Its handler shuts the socket of the connection being
// served, so the request's reads and writes end at once and the request
// and connection pools are cleared on their usual road, clean-ups and all.
volatile sig_atomic_t child_stopping = 0;
volatile sig_atomic_t serving_socket = -1;

void stop_child(int) {
    int saved = errno;
    child_stopping = 1;
    if (serving_socket >= 0)
        ::shutdown(serving_socket, SHUT_RDWR);
    errno = saved;
}

void handle_stop_signals() {
    struct sigaction action {};
    action.sa_handler = stop_child;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : stop_signals) sigaction(sig, &action, nullptr);
}

bool write_all(int fd, const std::string &text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

Server::~Server() {
    if (pconf_ != nullptr)
        ap_destroy_pool(pconf_);
}

bool Server::configure(std::string &error) {
    std::optional<ServerConfig> config =
        read_config(options_.server_root, options_.config_file, error);
    if (!config)
        return false;
    config_ = std::move(*config);
    if (pconf_ != nullptr)
        ap_destroy_pool(pconf_);
    modules_.unload();
    pconf_ = ap_make_sub_pool(nullptr);
    if (!modules_.load(config_, error))
        return false;

    record_ = static_cast<server_rec *>(ap_pcalloc(pconf_, sizeof(server_rec)));
    record_->server_hostname = ap_pstrdup(pconf_, config_.server_name.c_str());
    record_->port = static_cast<unsigned short>(config_.port);
    record_->error_fname = ap_pstrdup(pconf_, config_.error_log.c_str());
    record_->timeout = config_.timeout;
    record_->keep_alive_timeout = config_.keep_alive_timeout;
    record_->keep_alive = config_.keep_alive;
    record_->server_uid = config_.user.value_or(::getuid());
    record_->server_gid = config_.group.value_or(::getgid());
    record_->use_canonical_name = config_.use_canonical_name;
    record_->hostname_lookups = config_.hostname_lookups;
    record_->limit_req_body = config_.limit_request_body;
    return true;
}

bool Server::open_log(std::string &error) {
    int fd = ::open(config_.error_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "httpd: could not open error log file " + config_.error_log + ": " +
                std::strerror(errno);
        return false;
    }
    if (log_fd_ >= 0)
        ::close(log_fd_);
    log_fd_ = fd;
    set_error_log(log_fd_);
    return true;
}

bool Server::open_listener(std::string &error) {
    std::string wanted = config_.listen_address + ":" + std::to_string(config_.port);
    if (listen_fd_ >= 0 && wanted == listen_on_)
        return true;
    int fd = httpd::open_listener(config_.listen_address, config_.port, error);
    if (fd < 0)
        return false;
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
    listen_fd_ = fd;
    listen_on_ = wanted;
    return true;
}

bool Server::reconfigure(std::string &error) {
    return configure(error) && open_log(error) && open_listener(error);
}

void Server::run_init_hooks() {
    reset_version();
    for (module *m : linked_modules()) {
        if (m->init != nullptr)
            m->init(record_, pconf_);
    }
}

bool Server::write_pid_file(std::string &error) {
    int fd = ::open(config_.pid_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !write_all(fd, std::to_string(::getpid()) + "\n")) {
        error =
            "httpd: could not log pid to file " + config_.pid_file + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

int Server::start() {
    std::string error;
    if (!configure(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (options_.test_only) {
        std::fprintf(stderr, "Syntax OK\n");
        return 0;
    }
    if (!open_log(error) || !open_listener(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    sigset_t signals = parent_signals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // As in Apache 1.3, the modules' init runs with the first reading of the
    // configuration, in the starting process, and again once the server has
    // read it afresh where it runs, the modules loaded anew.
    run_init_hooks();
    if (!options_.foreground)
        return detach();
    if (!reconfigure(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    run_init_hooks();
    if (!write_pid_file(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return serve();
}

// The starting process waits until the server is up, and exits with its
// error when it does not come up, so that whoever started it knows.
// The server runs on in a new session as the starting process's child.
int Server::detach() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror("httpd: pipe");
        return 1;
    }
    pid_t daemon = ::fork();
    if (daemon < 0) {
        std::perror("httpd: fork");
        return 1;
    }
    if (daemon > 0) {
        ::close(ready[1]);
        std::string message;
        char block[512];
        ssize_t got;
        while ((got = ::read(ready[0], block, sizeof block)) > 0) message.append(block, got);
        ::close(ready[0]);
        // The configuration's pool and the modules now belong to the
        // server: their clean-ups must not run in this process.
        if (message == "ok")
            ::_exit(0);
        std::fprintf(stderr, "%s\n", message.empty() ? "httpd: failed to start" : message.c_str());
        ::_exit(1);
    }
    ::close(ready[0]);
    ::setsid();
    // The second reading and init run here, so that init runs in the same
    // process as at every restart.
    std::string error;
    if (!reconfigure(error)) {
        write_all(ready[1], error);
        ::_exit(1);
    }
    run_init_hooks();
    if (!write_pid_file(error)) {
        write_all(ready[1], error);
        ::_exit(1);
    }
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(log_fd_, STDERR_FILENO);
    if (null_fd > STDERR_FILENO)
        ::close(null_fd);
    write_all(ready[1], "ok");
    ::close(ready[1]);
    ::_exit(serve());
}

int Server::serve() {
    sigset_t signals = parent_signals();
    signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
    ap_log_error(APLOG_MARK, APLOG_NOTICE | APLOG_NOERRNO, record_,
                 "%s configured -- resuming normal operations", ap_get_server_version());
    maintain_children();
    for (;;) {
        pollfd signals_ready{signal_fd_, POLLIN, 0};
        if (::poll(&signals_ready, 1, 1000) == 0) {
            maintain_children();
            continue;
        }
        signalfd_siginfo info;
        ssize_t got = ::read(signal_fd_, &info, sizeof info);
        if (got != sizeof info)
            continue;
        if (info.ssi_signo == SIGCHLD) {
            reap_children();
        } else if (info.ssi_signo == SIGHUP || info.ssi_signo == SIGUSR1) {
            // There is no graceful restart: SIGUSR1 restarts as SIGHUP does.
            if (!restart()) {
                ::unlink(config_.pid_file.c_str());
                return 1;
            }
        } else {
            ap_log_error(APLOG_MARK, APLOG_NOTICE | APLOG_NOERRNO, record_,
                         "caught SIGTERM, shutting down");
            break;
        }
    }
    stop_children();
    ::unlink(config_.pid_file.c_str());
    ap_destroy_pool(pconf_);
    pconf_ = nullptr;
    return 0;
}

// A restart reads the configuration again and loads the modules afresh from
// their files; a configuration that now fails stops the server.
bool Server::restart() {
    ap_log_error(APLOG_MARK, APLOG_NOTICE | APLOG_NOERRNO, record_,
                 "SIGHUP received.  Attempting to restart");
    stop_children();
    std::string pid_file = config_.pid_file;
    std::string error;
    if (!reconfigure(error)) {
        ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, nullptr, "%s", error.c_str());
        ap_log_error(APLOG_MARK, APLOG_NOTICE | APLOG_NOERRNO, nullptr,
                     "restart failed, shutting down");
        config_.pid_file = pid_file;
        return false;
    }
    if (!options_.foreground)
        ::dup2(log_fd_, STDERR_FILENO);
    run_init_hooks();
    if (config_.pid_file != pid_file) {
        ::unlink(pid_file.c_str());
        if (!write_pid_file(error)) {
            ap_log_error(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, nullptr, "%s", error.c_str());
        }
    }
    ap_log_error(APLOG_MARK, APLOG_NOTICE | APLOG_NOERRNO, record_,
                 "%s configured -- resuming normal operations", ap_get_server_version());
    maintain_children();
    return true;
}

// StartServers children at least; one more while none is idle, up to
// MaxClients.
void Server::maintain_children() {
    int least = std::min(config_.start_servers, config_.max_clients);
    while (static_cast<int>(children_.size()) < least) {
        if (!spawn_child())
            return;
    }
    bool idle = std::any_of(children_.begin(), children_.end(),
                            [&](const Child &child) { return !scoreboard_.busy(child.slot); });
    if (!idle && static_cast<int>(children_.size()) < config_.max_clients)
        spawn_child();
}

bool Server::spawn_child() {
    int slot = 0;
    auto taken = [&](const Child &child) { return child.slot == slot; };
    while (std::any_of(children_.begin(), children_.end(), taken)) ++slot;
    scoreboard_.set_busy(slot, false);
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0)
        run_child(slot, parent);
    if (child < 0) {
        ap_log_error(APLOG_MARK, APLOG_ERR, record_, "fork: Unable to fork new process");
        return false;
    }
    children_.push_back({child, slot});
    return true;
}

// Children told to stop end their requests and clear their pools first;
// those still there after stop_wait are killed.
void Server::stop_children() {
    for (const Child &child : children_) ::kill(child.pid, SIGTERM);
    auto ended = [](const Child &child) {
        pid_t done = ::waitpid(child.pid, nullptr, WNOHANG);
        return done == child.pid || (done < 0 && errno == ECHILD);
    };
    auto deadline = std::chrono::steady_clock::now() + stop_wait;
    for (;;) {
        children_.erase(std::remove_if(children_.begin(), children_.end(), ended), children_.end());
        if (children_.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        ::poll(nullptr, 0, 20);
    }
    for (const Child &child : children_) {
        ap_log_error(APLOG_MARK, APLOG_WARNING | APLOG_NOERRNO, record_,
                     "child pid %d did not exit in time, sending SIGKILL",
                     static_cast<int>(child.pid));
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    children_.clear();
}

// A child that died is replaced at the next look at the children, so the
// server keeps serving without forking in a loop for a child that cannot.
void Server::reap_children() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        auto found = std::find_if(children_.begin(), children_.end(),
                                  [&](const Child &child) { return child.pid == pid; });
        if (found == children_.end())
            continue;
        children_.erase(found);
        if (WIFSIGNALED(status)) {
            ap_log_error(APLOG_MARK, APLOG_NOTICE | APLOG_NOERRNO, record_,
                         "child pid %d exit signal %s (%d)", static_cast<int>(pid),
                         strsignal(WTERMSIG(status)), WTERMSIG(status));
        }
    }
}

void Server::run_child(int slot, pid_t parent) {
    ::close(signal_fd_);
    std::signal(SIGPIPE, SIG_IGN);
    handle_stop_signals();
    sigset_t signals = parent_signals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    if (::getuid() == 0 && config_.user) {
        const passwd *entry = ::getpwuid(*config_.user);
        gid_t group = config_.group.value_or(entry != nullptr ? entry->pw_gid : 0);
        if (::setgid(group) != 0 ||
            (entry != nullptr ? ::initgroups(entry->pw_name, group) : ::setgroups(0, nullptr)) !=
                0 ||
            ::setuid(*config_.user) != 0) {
            ap_log_error(APLOG_MARK, APLOG_ALERT, record_, "setuid: unable to change to uid: %ld",
                         static_cast<long>(*config_.user));
            ::_exit(1);
        }
    }
    // Set only now: a change of user clears it. A parent that died before
    // this point is caught by the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        ::_exit(0);
    }
    pool *child_pool = ap_make_sub_pool(nullptr);
    for (module *m : linked_modules()) {
        if (m->child_init != nullptr)
            m->child_init(record_, child_pool);
    }
    accept_connections(child_pool, slot);
    ap_destroy_pool(child_pool);
    ::_exit(0);
}

// The child's wait for connections: through an epoll set of its own that
// holds the listener as an exclusive waiter, so that a new connection
// wakes one idle child rather than every one of them (which then all but
// one find nothing to accept); by ppoll where no such set can be made.
class ConnectionWait {
   public:
    explicit ConnectionWait(int listen_fd)
        : listen_fd_(listen_fd), epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.fd = listen_fd;
        if (epoll_fd_ >= 0 && ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd, &event) != 0) {
            ::close(epoll_fd_);
            epoll_fd_ = -1;
        }
    }
    ConnectionWait(const ConnectionWait &) = delete;
    ConnectionWait &operator=(const ConnectionWait &) = delete;
    ~ConnectionWait() {
        if (epoll_fd_ >= 0)
            ::close(epoll_fd_);
    }

    // Waits with the signal mask given, which lets the stop signals in
    // atomically with the wait, so none is missed. True when a connection
    // may be there to accept.
    bool wait(const sigset_t *mask) const {
        if (epoll_fd_ >= 0) {
            epoll_event event{};
            return ::epoll_pwait(epoll_fd_, &event, 1, -1, mask) > 0;
        }
        pollfd listener{listen_fd_, POLLIN, 0};
        return ::ppoll(&listener, 1, nullptr, mask) > 0;
    }

   private:
    int listen_fd_;
    int epoll_fd_;
};

// Connections one at a time until the child is told to stop. From here on
// the stop signals come through only while it waits for a connection and
// while it serves one; the listener does not block, as another child may
// take the connection first.
void Server::accept_connections(pool *child_pool, int slot) {
    sigset_t stops = stop_set();
    sigset_t waiting;
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    const ConnectionWait connections(listen_fd_);
    while (!child_stopping) {
        if (!connections.wait(&waiting))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int sock =
            ::accept4(listen_fd_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (sock < 0)
            continue;
        scoreboard_.set_busy(slot, true);
        serving_socket = sock;
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        serve_connection(child_pool, record_, config_, sock, peer);
        sigprocmask(SIG_BLOCK, &stops, nullptr);
        serving_socket = -1;
        scoreboard_.set_busy(slot, false);
    }
}

}  // namespace httpd
