// The server's configuration file, in httpd.conf syntax.
//
// One directive a line; '#' starts a comment line; an argument with blanks
// is written in double quotes. Relative paths are taken from ServerRoot.
// The directives:
//
//   ServerRoot dir                 where relative paths start (else -d, else
//                                  /usr/local/apache)
//   Port n                         the port to listen on (default 80)
//   Listen [address:]port          the address and port to listen on
//   ServerName name                the server's own name (default: host name)
//   DocumentRoot dir               where static files are served from
//                                  (default htdocs)
//   EchoHandler path               answers requests for path (and below it)
//                                  with the request's body, byte for byte,
//                                  and its query string in X-Echo-Args; a
//                                  chunked body gets 411, as a CGI script's
//   LoadModule name file           loads the module record name from file
//                                  and links it in
//   ClearModuleList                unlinks every module
//   AddModule record.c ...         links loaded modules again, by record name
//   HostnameLookups On|Off|Double  whether clients' names are looked up
//   UseCanonicalName On|Off        Off: the server's name is the Host header's
//   Timeout seconds                how long a read or write may wait (300)
//   KeepAlive On|Off               whether connections are kept alive (On)
//   KeepAliveTimeout seconds       how long a kept-alive connection waits (15)
//   MaxKeepAliveRequests n         requests per connection, 0 for no limit
//   LimitRequestBody bytes         largest body accepted, 0 for no limit
//   PidFile file                   where the server's process id is written
//                                  (default logs/httpd.pid)
//   ErrorLog file                  the error log (default logs/error_log)
//   User name|#uid                 the user children run as, when started
//                                  by root
//   Group name|#gid                their group (default: the user's)
//   StartServers n                 how many children serve requests (5)
//   MaxClients n                   the most children there may be (150)
//
// Modules' hooks run in the order in which the modules were linked.
#ifndef VELDGARD_WEBSERVER_CONFIG_H
#define VELDGARD_WEBSERVER_CONFIG_H

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace httpd {

// A LoadModule, ClearModuleList or AddModule line, carried out in order.
struct ModuleAction {
    enum Kind { load, clear, add } kind;
    std::string name;  // the record's symbol (load) or its name (add)
    std::string file;  // the shared object (load)
    int line;
};

struct ServerConfig {
    std::string config_file;
    std::string server_root;
    std::string listen_address = "0.0.0.0";
    int port = 80;
    std::string server_name;
    std::string document_root;
    std::string echo_path;
    std::vector<ModuleAction> module_actions;
    int hostname_lookups = 0;  // 0 off, 1 on, 2 double
    bool use_canonical_name = true;
    int timeout = 300;
    bool keep_alive = true;
    int keep_alive_timeout = 15;
    int max_keep_alive_requests = 100;
    long limit_request_body = 0;
    std::string pid_file;
    std::string error_log;
    std::optional<uid_t> user;
    std::optional<gid_t> group;
    int start_servers = 5;
    int max_clients = 150;
};

// Reads config_file (relative to server_root unless absolute); on failure
// error holds the file, the line and the reason.
std::optional<ServerConfig> read_config(const std::string &server_root,
                                        const std::string &config_file, std::string &error);

// path as it is meant under server_root.
std::string server_path(const std::string &server_root, const std::string &path);

// "Syntax error on line N of FILE:\nREASON", the form of every config error.
std::string config_error(const std::string &file, int line, const std::string &reason);

}  // namespace httpd

#endif
