// The server's processes: the parent that reads the configuration, loads
// the modules and runs their init hooks, and the children it forks to
// serve requests.
#ifndef VELDGARD_WEBSERVER_PROCESS_H
#define VELDGARD_WEBSERVER_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

#include "config.h"
#include "httpd.h"
#include "module_loader.h"
#include "scoreboard.h"

namespace httpd {

struct Options {
    std::string server_root = "/usr/local/apache";
    std::string config_file = "conf/httpd.conf";
    bool test_only = false;   // -t
    bool foreground = false;  // -F
};

class Server {
   public:
    explicit Server(Options options) : options_(std::move(options)) {}
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    ~Server();

    // Starts the server as the options say; returns the exit status of the
    // starting process.
    int start();

   private:
    bool configure(std::string &error);
    bool open_log(std::string &error);
    bool open_listener(std::string &error);
    // Reads the configuration afresh, modules and all, and opens the log
    // and the listener it names.
    bool reconfigure(std::string &error);
    void run_init_hooks();
    bool write_pid_file(std::string &error);
    int detach();
    int serve();
    bool restart();
    void maintain_children();
    bool spawn_child();
    void stop_children();
    void reap_children();
    [[noreturn]] void run_child(int slot, pid_t parent);
    void accept_connections(pool *child_pool, int slot);

    struct Child {
        pid_t pid;
        int slot;  // its place on the scoreboard
    };

    Options options_;
    ServerConfig config_;
    LoadedModules modules_;
    pool *pconf_ = nullptr;
    server_rec *record_ = nullptr;
    int listen_fd_ = -1;
    std::string listen_on_;
    int log_fd_ = -1;
    int signal_fd_ = -1;
    std::vector<Child> children_;
    Scoreboard scoreboard_;
};

}  // namespace httpd

#endif
