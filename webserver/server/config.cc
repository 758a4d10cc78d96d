// Reading httpd.conf: each line is split into words and handed to its
// directive's row of the table below.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"

namespace httpd {

namespace {

using Words = std::vector<std::string>;
// Applies a directive's arguments; returns the reason when they are wrong.
using Apply = std::string (*)(ServerConfig &, const Words &, int line);

// One row of the directives table; apply_line checks the argument count against min_args and
// max_args before apply is called, and apply gets the arguments without the directive's name.
struct Directive {
    const char *name;
    int min_args;
    int max_args;  // -1: any number
    Apply apply;
};

// Only plain decimal digits pass, so signs, blanks and "0x" are refused before strtoll runs; errno
// catches text too long for long long, and the range check bounds the rest, e.g. "65536" fails
// against the port's maximum of 65535.
bool parse_number(const std::string &text, long min, long max, long &value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < min || parsed > max)
        return false;
    value = static_cast<long>(parsed);
    return true;
}

// On failure field keeps its old value and the message names the range, e.g. "Timeout 0" gives:
// Timeout must be a number from 1 to 86400, not "0". Each caller passes a max no larger than
// INT_MAX, so the cast keeps the value.
std::string set_int(int &field, const Words &args, long min, long max, const char *what) {
    long value = 0;
    if (!parse_number(args[0], min, max, value)) {
        return std::string(what) + " must be a number from " + std::to_string(min) + " to " +
               std::to_string(max) + ", not \"" + args[0] + "\"";
    }
    field = static_cast<int>(value);
    return "";
}

// Matching ignores case, so ON, on and On all set true; any other word leaves field as it was.
std::string set_flag(bool &field, const Words &args, const char *directive) {
    if (strcasecmp(args[0].c_str(), "on") == 0) {
        field = true;
    } else if (strcasecmp(args[0].c_str(), "off") == 0) {
        field = false;
    } else {
        return std::string(directive) + " must be On or Off";
    }
    return "";
}

// Wraps the text in a one-word list so that set_int can read it as args[0].
std::string set_port(ServerConfig &config, const std::string &text) {
    return set_int(config.port, {text}, 1, 65535, "The port");
}

std::string apply_listen(ServerConfig &config, const Words &args, int) {
    const std::string &value = args[0];
    size_t colon = value.rfind(':');
    if (colon == std::string::npos)
        return set_port(config, value);
    std::string address = value.substr(0, colon);
    if (address.empty())
        return "Listen needs an address before the ':'";
    config.listen_address = address == "*" ? "0.0.0.0" : address;
    return set_port(config, value.substr(colon + 1));
}

// Resolved against the server_root in force when this line is read, so a later ServerRoot line
// does not move it; the directory must already exist.
std::string apply_document_root(ServerConfig &config, const Words &args, int) {
    std::string dir = server_path(config.server_root, args[0]);
    struct stat status;
    if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "DocumentRoot must be a directory";
    }
    config.document_root = dir;
    return "";
}

// Unlike the other paths it is not resolved against anything, so it must be absolute; it changes
// only the paths on later lines.
std::string apply_server_root(ServerConfig &config, const Words &args, int) {
    struct stat status;
    if (args[0].empty() || args[0][0] != '/')
        return "ServerRoot must be an absolute path";
    if (::stat(args[0].c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "ServerRoot must be a valid directory";
    }
    config.server_root = args[0];
    return "";
}

// Stored as written; only the leading '/' is checked.
std::string apply_echo_handler(ServerConfig &config, const Words &args, int) {
    if (args[0].empty() || args[0][0] != '/')
        return "EchoHandler needs a path that begins with /";
    config.echo_path = args[0];
    return "";
}

// Nothing is loaded here: the action is queued with its line number, so that loads, clears and
// adds are later carried out in file order. The file is resolved against the current server_root.
std::string apply_load_module(ServerConfig &config, const Words &args, int line) {
    config.module_actions.push_back(
        {ModuleAction::load, args[0], server_path(config.server_root, args[1]), line});
    return "";
}

std::string apply_clear_module_list(ServerConfig &config, const Words &, int line) {
    config.module_actions.push_back({ModuleAction::clear, "", "", line});
    return "";
}

// Each name becomes its own action, so "AddModule a.c b.c" adds a.c and then b.c.
std::string apply_add_module(ServerConfig &config, const Words &args, int line) {
    for (const auto &name : args) {
        config.module_actions.push_back({ModuleAction::add, name, "", line});
    }
    return "";
}

// The matching word's index is the mode, so Off gives 0, On 1 and Double 2, the numbering that
// ServerConfig documents.
std::string apply_hostname_lookups(ServerConfig &config, const Words &args, int) {
    static const char *const modes[] = {"off", "on", "double"};
    for (int mode = 0; mode < 3; ++mode) {
        if (strcasecmp(args[0].c_str(), modes[mode]) == 0) {
            config.hostname_lookups = mode;
            return "";
        }
    }
    return "HostnameLookups must be On, Off or Double";
}

std::string apply_limit_request_body(ServerConfig &config, const Words &args, int) {
    // parse_number assigns only on success, so a bad value leaves limit_request_body unchanged.
    if (!parse_number(args[0], 0, INT_MAX, config.limit_request_body)) {
        return "LimitRequestBody must be a number of bytes from 0 to " + std::to_string(INT_MAX);
    }
    return "";
}

// The id of a "#number" argument of User or Group.
std::optional<long> numeric_id(const std::string &name) {
    long id = 0;
    // "#0" gives id 0, while "#" alone or "#-1" fails parse_number, and the caller then looks the
    // text up as a name.
    if (name[0] != '#' || !parse_number(name.substr(1), 0, INT_MAX, id))
        return std::nullopt;
    return id;
}

// A named user also sets group to that user's primary group, unless a Group line came first; a
// later Group line still replaces it. A #uid leaves group untouched.
std::string apply_user(ServerConfig &config, const Words &args, int) {
    if (auto id = numeric_id(args[0])) {
        config.user = static_cast<uid_t>(*id);
        return "";
    }
    const passwd *entry = ::getpwnam(args[0].c_str());
    if (entry == nullptr)
        return "Bad user name " + args[0];
    config.user = entry->pw_uid;
    if (!config.group)
        config.group = entry->pw_gid;
    return "";
}

// Always replaces the group, including one that a User line filled in.
std::string apply_group(ServerConfig &config, const Words &args, int) {
    if (auto id = numeric_id(args[0])) {
        config.group = static_cast<gid_t>(*id);
        return "";
    }
    const group *entry = ::getgrnam(args[0].c_str());
    if (entry == nullptr)
        return "Bad group name " + args[0];
    config.group = entry->gr_gid;
    return "";
}

// Searched in this order by find_directive. A max_args of -1 lets AddModule take any number of
// names.
const Directive directives[] = {
    {"ServerRoot", 1, 1, apply_server_root},
    {"Port", 1, 1, [](ServerConfig &c, const Words &a, int) { return set_port(c, a[0]); }},
    {"Listen", 1, 1, apply_listen},
    {"ServerName", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         c.server_name = a[0];
         return std::string();
     }},
    {"DocumentRoot", 1, 1, apply_document_root},
    {"EchoHandler", 1, 1, apply_echo_handler},
    {"LoadModule", 2, 2, apply_load_module},
    {"ClearModuleList", 0, 0, apply_clear_module_list},
    {"AddModule", 1, -1, apply_add_module},
    {"HostnameLookups", 1, 1, apply_hostname_lookups},
    {"UseCanonicalName", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         return set_flag(c.use_canonical_name, a, "UseCanonicalName");
     }},
    {"Timeout", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         return set_int(c.timeout, a, 1, 86400, "Timeout");
     }},
    {"KeepAlive", 1, 1,
     [](ServerConfig &c, const Words &a, int) { return set_flag(c.keep_alive, a, "KeepAlive"); }},
    {"KeepAliveTimeout", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         return set_int(c.keep_alive_timeout, a, 1, 86400, "KeepAliveTimeout");
     }},
    {"MaxKeepAliveRequests", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         return set_int(c.max_keep_alive_requests, a, 0, INT_MAX, "MaxKeepAliveRequests");
     }},
    {"LimitRequestBody", 1, 1, apply_limit_request_body},
    {"PidFile", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         // Like ErrorLog below, a relative path resolves against the ServerRoot in force when this
         // line is read.
         c.pid_file = server_path(c.server_root, a[0]);
         return std::string();
     }},
    {"ErrorLog", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         c.error_log = server_path(c.server_root, a[0]);
         return std::string();
     }},
    {"User", 1, 1, apply_user},
    {"Group", 1, 1, apply_group},
    {"StartServers", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         return set_int(c.start_servers, a, 1, 256, "StartServers");
     }},
    {"MaxClients", 1, 1,
     [](ServerConfig &c, const Words &a, int) {
         return set_int(c.max_clients, a, 1, 256, "MaxClients");
     }},
};

// Splits a line into words; a word in double quotes may hold blanks.
bool split_words(const std::string &line, Words &words) {
    // Clearing first lets read_config reuse one vector for every line.
    words.clear();
    size_t at = 0;
    while (at < line.size()) {
        // Blanks, tabs and '\r' separate words, so files with CRLF line ends read the same as LF
        // ones.
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
            ++at;
            continue;
        }
        // The quotes are dropped and the word may be empty. The closing quote ends the word even
        // without a blank after it, so "x"y gives x and then y.
        if (line[at] == '"') {
            size_t close = line.find('"', at + 1);
            if (close == std::string::npos)
                return false;
            words.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        // An unquoted word runs to the next blank, so a '"' inside it, as in a"b, stays a plain
        // character.
        size_t end = line.find_first_of(" \t\r", at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return true;
}

// The scan ignores case, so keepalive finds KeepAlive.
const Directive *find_directive(const std::string &name) {
    for (const auto &directive : directives) {
        if (strcasecmp(directive.name, name.c_str()) == 0)
            return &directive;
    }
    return nullptr;
}

std::string apply_line(ServerConfig &config, const Words &words, int line) {
    const Directive *directive = find_directive(words[0]);
    if (directive == nullptr) {
        return "Invalid command '" + words[0] +
               "', perhaps mis-spelled or defined by a module not included in the server "
               "configuration";
    }
    // Leaves out the directive's own name.
    int count = static_cast<int>(words.size()) - 1;
    if (count < directive->min_args || (directive->max_args >= 0 && count > directive->max_args)) {
        // The wording depends only on max_args, so LoadModule with one argument says "takes two
        // arguments" and AddModule with none says "takes one or more arguments".
        std::string wanted = directive->max_args == 0   ? "takes no arguments"
                             : directive->max_args == 1 ? "takes one argument"
                             : directive->max_args == 2 ? "takes two arguments"
                                                        : "takes one or more arguments";
        return std::string(directive->name) + " " + wanted;
    }
    // The count check above ensures that every index an apply function reads in args exists.
    Words args(words.begin() + 1, words.end());
    return directive->apply(config, args, line);
}

std::string host_name() {
    char name[256] = "";
    // Starting from a zeroed buffer and giving gethostname one byte less keeps the name
    // NUL-terminated even if it is cut short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

}  // namespace

std::string server_path(const std::string &server_root, const std::string &path) {
    // Absolute and empty paths come back as they are; ("/srv", "logs/x") gives /srv/logs/x.
    if (path.empty() || path[0] == '/')
        return path;
    return server_root + "/" + path;
}

std::string config_error(const std::string &file, int line, const std::string &reason) {
    return "Syntax error on line " + std::to_string(line) + " of " + file + ":\n" + reason;
}

std::optional<ServerConfig> read_config(const std::string &server_root,
                                        const std::string &config_file, std::string &error) {
    ServerConfig config;
    config.server_root = server_root;
    // Resolved against the server_root argument, before any ServerRoot line in the file can change
    // it.
    config.config_file = server_path(server_root, config_file);
    std::ifstream in(config.config_file);
    if (!in) {
        error = "httpd: could not open document config file " + config.config_file;
        return std::nullopt;
    }
    std::string text;
    Words words;
    // Lines count from 1 and include blank and comment lines, so the number in an error matches
    // the file.
    for (int line = 1; std::getline(in, text); ++line) {
        if (!split_words(text, words)) {
            error = config_error(config.config_file, line, "Unclosed quotation mark");
            return std::nullopt;
        }
        // Only a first word that begins with '#' makes a comment, so in "Port 80 # x" the '#' and
        // x are extra arguments and the line fails.
        if (words.empty() || words[0][0] == '#')
            continue;
        // Each line takes effect as it is read, and the first bad line stops the reading.
        std::string reason = apply_line(config, words, line);
        if (!reason.empty()) {
            error = config_error(config.config_file, line, reason);
            return std::nullopt;
        }
    }
    // Defaults are filled in only after the last line, so they follow the final ServerRoot; e.g.
    // "ServerRoot /srv" with no DocumentRoot gives /srv/htdocs.
    if (config.server_name.empty())
        config.server_name = host_name();
    if (config.document_root.empty())
        config.document_root = config.server_root + "/htdocs";
    if (config.pid_file.empty())
        config.pid_file = config.server_root + "/logs/httpd.pid";
    if (config.error_log.empty())
        config.error_log = config.server_root + "/logs/error_log";
    return config;
}

}  // namespace httpd
