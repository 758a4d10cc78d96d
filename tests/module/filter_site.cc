#include "filter_site.h"

#include "http_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace filter_test {

const char *const reason_texts[7] = {
    "ERROR: Request too long",
    "ERROR: Directory Traversal Request",
    "ERROR: HTTP header too long",
    "ERROR: Forbidden word found in request",
    "ERROR: Shellcode found in request",
    "ERROR: Non-Printable characters found in request",
    "ERROR: Method not allowed in request",
};

const char server_user[] = "nobody";

namespace {

const char base_dir[] = "/etc/vrel";
const char temporary_dir[] = "/etc/vrel/tmp";
const char log_file[] = "/etc/vrel/vrel.log";
const char log_header[] = "#VREL LOG FILE";

void check(bool ok, const std::string &what) {
    if (!ok) {
        throw std::runtime_error(what + ": " + strerror(errno));
    }
}

void write_file(const std::string &name, const std::string &text, mode_t mode, uid_t owner) {
    unlink(name.c_str());
    std::ofstream(name, std::ios::binary) << text;
    check(chown(name.c_str(), owner, static_cast<gid_t>(-1)) == 0, "chown " + name);
    check(chmod(name.c_str(), mode) == 0, "chmod " + name);
}

void make_dir(const std::string &name, mode_t mode, uid_t owner) {
    check(mkdir(name.c_str(), mode) == 0 || errno == EEXIST, "mkdir " + name);
    check(chown(name.c_str(), owner, static_cast<gid_t>(-1)) == 0, "chown " + name);
    check(chmod(name.c_str(), mode) == 0, "chmod " + name);
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    DIR *entries = opendir(dir.c_str());
    if (entries == nullptr) {
        return names;
    }
    while (dirent *entry = readdir(entries)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(entries);
    return names;
}

void empty_dir(const std::string &dir) {
    for (const std::string &name : names_in(dir)) {
        std::string entry = dir + "/" + name;
        struct stat status;
        if (lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            umount2(entry.c_str(), MNT_DETACH);
            empty_dir(entry);
            rmdir(entry.c_str());
        } else {
            unlink(entry.c_str());
        }
    }
}

uid_t user_id() {
    struct passwd *user = getpwnam(server_user);
    check(user != nullptr, std::string("no user ") + server_user);
    return user->pw_uid;
}

// /etc/vrel as the installer leaves it, with the scenario's vrel.conf.
void install(const SiteOptions &options) {
    uid_t user = user_id();
    empty_dir(base_dir);
    write_file(std::string(base_dir) + "/vrel.conf", options.vrel_conf, options.vrel_conf_mode, 0);
    write_file(log_file, std::string(log_header) + "\n", 0644, user);
    if (options.temporary_directory != TemporaryDirectory::missing) {
        make_dir(temporary_dir, 0700, user);
    }
    if (options.temporary_directory == TemporaryDirectory::full) {
        // One page: the first block of a larger body does not fit.
        std::string data = "size=4k,mode=0700,uid=" + std::to_string(user);
        check(mount("vrel-full", temporary_dir, "tmpfs", 0, data.c_str()) == 0, "mount tmp");
    }
    if (options.capture_probe) {
        make_dir(std::string(base_dir) + "/probe", 0700, user);
    }
}

const char server_root[] = "/usr/local/apache/site";

// The directive that a line of httpd.conf gives.
std::string directive_of(const std::string &line) {
    return line.substr(0, line.find(' '));
}

std::string httpd_conf(const SiteOptions &options) {
    std::vector<std::string> lines = {
        "Listen 127.0.0.1:8080",
        "ServerName filter.test",
        "EchoHandler /echo",
        "HostnameLookups Off",
        "UseCanonicalName On",
        std::string("User ") + server_user,
        "StartServers 2",
        options.capture_probe ? "LoadModule capture_probe_module " CAPTURE_PROBE_MODULE
                              : "LoadModule vrel_module " MOD_VREL_MODULE,
    };
    if (options.with_ssl) {
        lines.push_back(std::string("LoadModule ssl_module ") +
                        veldgard::test::ssl_probe_module_path());
    }
    std::istringstream extra(options.httpd_conf);
    std::string line;
    while (std::getline(extra, line)) {
        std::string directive = directive_of(line);
        lines.erase(
            std::remove_if(lines.begin(), lines.end(),
                           [&](const std::string &l) { return directive_of(l) == directive; }),
            lines.end());
        lines.push_back(line);
    }
    std::string text;
    for (const std::string &l : lines) {
        text += l + "\n";
    }
    return text;
}

std::optional<veldgard::test::HttpResponse> receive(veldgard::test::HttpConnection &http,
                                                    const std::string &request) {
    bool head = request.rfind("HEAD ", 0) == 0;
    return http.read_response(head, std::chrono::milliseconds(20000));
}

// Waits, a bounded time, until done() holds.
template <typename Condition>
bool wait_until(Condition done) {
    for (int i = 0; i < 100; ++i) {
        if (done()) {
            return true;
        }
        usleep(50000);
    }
    return done();
}

}  // namespace

struct FilterSite::Server {
    explicit Server(const SiteOptions &options) : root(server_root) {
        check(chmod(root.path().c_str(), 0755) == 0, "chmod " + root.path());
        root.write_config(httpd_conf(options));
        root.write_file("htdocs/index.html", "<HTML>index</HTML>\n");
        root.write_file("htdocs/a..\\b.txt", "static\n");
        for (const char *dir : {"", "/htdocs"}) {
            check(chmod((root.path() + dir).c_str(), 0755) == 0, "chmod");
        }
        if (!httpd.start(root)) {
            throw std::runtime_error("httpd did not start: " + httpd.failure());
        }
    }

    veldgard::test::ServerRoot root;
    veldgard::test::Httpd httpd;
};

FilterSite::FilterSite(const SiteOptions &options) {
    install(options);
    server_ = std::make_unique<Server>(options);
}

FilterSite::~FilterSite() = default;

Reply FilterSite::send(const std::string &request) const {
    Reply reply;
    veldgard::test::HttpConnection http;
    if (!http.connect(8080) || !http.send(request)) {
        return reply;
    }
    std::optional<veldgard::test::HttpResponse> response = receive(http, request);
    if (!response) {
        return reply;
    }
    reply.status = response->status;
    reply.body = response->body;
    for (const auto &[name, value] : response->headers) {
        reply.headers.emplace_back(name, value);
    }
    return reply;
}

void FilterSite::send_and_close(const std::string &bytes) const {
    veldgard::test::HttpConnection http;
    if (http.connect(8080) && http.send(bytes)) {
        http.shutdown_send();
        http.read_until_closed(std::chrono::milliseconds(20000));
    }
}

std::vector<std::string> FilterSite::send_and_stall(const std::string &request) const {
    std::vector<std::string> seen;
    veldgard::test::HttpConnection http;
    if (!http.connect(8080) || !http.send(request)) {
        return seen;
    }
    wait_until([&] { return !(seen = temporary_files()).empty(); });
    http.read_until_closed(std::chrono::milliseconds(20000));
    return seen;
}

bool FilterSite::restart() {
    return server_->httpd.restart();
}

bool FilterSite::stop() {
    return server_->httpd.stop() == 0;
}

std::string Reply::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return "";
}

std::vector<std::string> FilterSite::log_lines() const {
    std::vector<std::string> lines;
    std::ifstream file(log_file, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (line != log_header) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> FilterSite::temporary_files() const {
    return names_in(temporary_dir);
}

bool FilterSite::temporary_files_become(const std::vector<std::string> &names) const {
    return wait_until([&] {
        std::vector<std::string> now = temporary_files();
        std::sort(now.begin(), now.end());
        return now == names;
    });
}

void FilterSite::clear_temporary_files() const {
    empty_dir(temporary_dir);
}

namespace {

// Whether one of the process's descriptors is open on a file of tmp/.
bool holds_temporary_file(const std::string &pid) {
    const std::string fds = "/proc/" + pid + "/fd";
    const std::string prefix = std::string(temporary_dir) + "/";
    for (const std::string &fd : names_in(fds)) {
        char target[512] = {};
        if (readlink((fds + "/" + fd).c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

pid_t FilterSite::temporary_file_holder() const {
    pid_t holder = -1;
    wait_until([&] {
        for (const std::string &pid : names_in("/proc")) {
            if (pid.find_first_not_of("0123456789") == std::string::npos &&
                holds_temporary_file(pid)) {
                holder = static_cast<pid_t>(std::stol(pid));
                return true;
            }
        }
        return false;
    });
    return holder;
}

std::string get(const std::string &target, const std::string &headers) {
    return "GET " + target + " HTTP/1.0\r\n" + headers + "\r\n";
}

std::string post(const std::string &target, const std::string &body, const std::string &headers) {
    return "POST " + target + " HTTP/1.0\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string without_time_stamp(const std::string &line) {
    static const std::regex stamp(
        R"(\[(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
        R"([ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\] )");
    std::smatch match;
    if (!std::regex_search(line, match, stamp, std::regex_constants::match_continuous)) {
        return "";
    }
    return match.suffix();
}

}  // namespace filter_test
