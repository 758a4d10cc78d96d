#include "filter_site.h"

#include "apache13.h"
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
#include <cstdlib>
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

// The server runs as this user. It also owns the log and the temporary directory, so the server
// can write to them.
const char server_user[] = "nobody";

namespace {

const char base_dir[] = "/etc/vrel";
const char temporary_dir[] = "/etc/vrel/tmp";
const char log_file[] = "/etc/vrel/vrel.log";
const char log_header[] = "#VREL LOG FILE";

// Called right after the failing system call, so errno still describes that call when the message
// is built.
void check(bool ok, const std::string &what) {
    if (!ok) {
        throw std::runtime_error(what + ": " + strerror(errno));
    }
}

// Unlinking first makes a new file rather than reusing an old one's inode. The temporary ofstream
// is closed at the end of its statement, so the text is complete before chown. A group of -1
// leaves the group unchanged.
void write_file(const std::string &name, const std::string &text, mode_t mode, uid_t owner) {
    unlink(name.c_str());
    std::ofstream(name, std::ios::binary) << text;
    check(chown(name.c_str(), owner, static_cast<gid_t>(-1)) == 0, "chown " + name);
    check(chmod(name.c_str(), mode) == 0, "chmod " + name);
}

// An existing directory is accepted so a reinstall can reuse it, but its owner and mode are still
// reset.
void make_dir(const std::string &name, mode_t mode, uid_t owner) {
    check(mkdir(name.c_str(), mode) == 0 || errno == EEXIST, "mkdir " + name);
    check(chown(name.c_str(), owner, static_cast<gid_t>(-1)) == 0, "chown " + name);
    check(chmod(name.c_str(), mode) == 0, "chmod " + name);
}

// A missing or unreadable directory yields an empty list. "." and ".." are never included.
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

// Empties dir recursively but keeps dir itself. lstat makes symlinks get unlinked rather than
// followed.
void empty_dir(const std::string &dir) {
    for (const std::string &name : names_in(dir)) {
        std::string entry = dir + "/" + name;
        struct stat status;
        if (lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            // A subdirectory may still carry the tmpfs an earlier install mounted for a full
            // temporary directory. It is detached first, and a failure is ignored when nothing is
            // mounted.
            umount2(entry.c_str(), MNT_DETACH);
            empty_dir(entry);
            rmdir(entry.c_str());
        } else {
            unlink(entry.c_str());
        }
    }
}

// Throws when the user does not exist, so install stops before writing anything.
uid_t user_id() {
    struct passwd *user = getpwnam(server_user);
    check(user != nullptr, std::string("no user ") + server_user);
    return user->pw_uid;
}

// /etc/vrel as the installer leaves it, with the scenario's vrel.conf.
void install(const SiteOptions &options) {
    uid_t user = user_id();
    // The old contents go first, so files and mounts from an earlier scenario cannot leak into
    // this one.
    empty_dir(base_dir);
    // vrel.conf is owned by root with the scenario's mode. answers_off_and_on runs the same
    // request with this mode at 0644 and then at 0400.
    write_file(std::string(base_dir) + "/vrel.conf", options.vrel_conf, options.vrel_conf_mode, 0);
    // The log starts with only its header line, which log_lines leaves out.
    write_file(log_file, std::string(log_header) + "\n", 0644, user);
    if (options.temporary_directory != TemporaryDirectory::missing) {
        make_dir(temporary_dir, 0700, user);
    }
    if (options.temporary_directory == TemporaryDirectory::full) {
        // One page: the first block of a larger body does not fit.
        std::string data = "size=4k,mode=0700,uid=" + std::to_string(user);
        // The tmpfs is mounted over the directory just made, with the same mode and owner, so only
        // its size differs.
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

// The defaults with the scenario's directives: each top-level one replaces
// the defaults' of its name, and sections are added as they stand.
std::string with_directives(std::vector<std::string> defaults, const std::string &extra_text) {
    std::vector<std::string> extra;
    std::istringstream lines(extra_text);
    std::string line;
    int depth = 0;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test.
        bool closes = line.rfind("</", 0) == 0;
        bool opens = !closes && line.rfind("<", 0) == 0;
        if (depth == 0 && !opens) {
            std::string directive = directive_of(line);
            defaults.erase(
                std::remove_if(defaults.begin(), defaults.end(),
                               [&](const std::string &l) { return directive_of(l) == directive; }),
                defaults.end());
        }
        depth += opens ? 1 : closes ? -1 : 0;
        extra.push_back(line);
    }
    std::string text;
    // Surviving defaults come first, then the scenario's lines in their own order.
    for (const std::vector<std::string> *part : {&defaults, &extra}) {
        for (const std::string &l : *part) {
            text += l + "\n";
        }
    }
    return text;
}

// The probe module replaces mod_vrel when capture_probe is set. httpd_conf can replace any of
// these lines by directive name.
std::string stand_in_conf(const SiteOptions &options) {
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
    return with_directives(lines, options.httpd_conf);
}

// The real server's own tree holds its binaries, logs and modules; the site
// is the stand-in's, with a cgi-bin/ beside htdocs/. apxs puts the module's
// LoadModule line after the commented one.
std::string apache13_conf(const SiteOptions &options) {
    const std::string root = server_root;
    std::vector<std::string> lines = {
        "ServerType standalone",
        std::string("ServerRoot \"") + veldgard::test::apache13_prefix() + "\"",
        "PidFile logs/httpd.pid",
        "ScoreBoardFile logs/httpd.scoreboard",
        "ErrorLog logs/error_log",
        "LogLevel warn",
        "#LoadModule foo_module libexec/mod_foo.so",
        "Port 8080",
        "Listen 127.0.0.1:8080",
        "ServerName filter.test",
        "HostnameLookups Off",
        "UseCanonicalName On",
        std::string("User ") + server_user,
        "Group nogroup",
        "StartServers 2",
        "MinSpareServers 1",
        "MaxSpareServers 5",
        "MaxClients 150",
        "Timeout 300",
        "KeepAlive On",
        "MaxKeepAliveRequests 100",
        "KeepAliveTimeout 15",
        "TypesConfig conf/mime.types",
        "DefaultType text/plain",
        "DocumentRoot \"" + root + "/htdocs\"",
        "ScriptAlias /cgi-bin/ \"" + root + "/cgi-bin/\"",
        "ScriptAlias /echo \"" + root + "/cgi-bin/echo.cgi\"",
    };
    return with_directives(lines, options.httpd_conf);
}

std::optional<veldgard::test::HttpResponse> receive(veldgard::test::HttpConnection &http,
                                                    const std::string &request) {
    // The response to a HEAD request has no body, so read_response is told not to wait for one.
    bool head = request.rfind("HEAD ", 0) == 0;
    return http.read_response(head, std::chrono::milliseconds(20000));
}

// Waits, a bounded time, until done() holds.
template <typename Condition>
bool wait_until(Condition done) {
    // Up to 100 tries 50 ms apart (about 5 s), with one last check after the final sleep.
    for (int i = 0; i < 100; ++i) {
        if (done()) {
            return true;
        }
        usleep(50000);
    }
    return done();
}

// The site's documents, readable by the server's user.
void write_site(const veldgard::test::ServerRoot &root, const SiteOptions &options) {
    // The root and its two subdirectories must be searchable by the server's user, which does not
    // own them.
    check(chmod(root.path().c_str(), 0755) == 0, "chmod " + root.path());
    root.write_file("htdocs/index.html", "<HTML>index</HTML>\n");
    root.write_file("htdocs/a..\\b.txt", "static\n");
    root.write_file("cgi-bin/echo.cgi", echo_script);
    for (const auto &[name, content] : options.files) {
        root.write_file(name, content);
    }
    for (const char *dir : {"", "/htdocs", "/cgi-bin"}) {
        check(chmod((root.path() + dir).c_str(), 0755) == 0, "chmod");
    }
    std::vector<std::string> scripts = {"cgi-bin/echo.cgi"};
    for (const auto &file : options.files) {
        scripts.push_back(file.first);
    }
    for (const std::string &name : scripts) {
        // Only names ending in ".cgi" become executable. A name that is exactly ".cgi" is too
        // short to count.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cgi") == 0) {
            check(chmod(root.file(name).c_str(), 0755) == 0, "chmod " + name);
        }
    }
}

// The network namespace of a process, which tells this test's servers from
// those of tests running beside it in sandboxes of their own: /proc shows
// them all, under the same paths.
std::string network_namespace(const std::string &pid) {
    // readlink writes no terminator. The zeroed buffer, read up to one byte less than its size,
    // ends the text. An unreadable link gives an empty string.
    char target[128] = {};
    if (readlink(("/proc/" + pid + "/ns/net").c_str(), target, sizeof target - 1) <= 0) {
        return {};
    }
    return target;
}

}  // namespace

// Reports the query, the redirect query and the request URI in response headers. It then copies
// exactly CONTENT_LENGTH bytes of the body (0 when unset) as the response body.
const char echo_script[] =
    "#!/bin/sh\n"
    "printf 'Content-Type: application/octet-stream\\r\\n'\n"
    "printf 'X-Echo-Args: %s\\r\\n' \"$QUERY_STRING\"\n"
    "printf 'X-Redirect-Query: %s\\r\\n' \"$REDIRECT_QUERY_STRING\"\n"
    "printf 'X-Request-Uri: %s\\r\\n\\r\\n' \"$REQUEST_URI\"\n"
    "exec head -c \"${CONTENT_LENGTH:-0}\"\n";

bool apache13_available() {
    // A prefix with no characters means no real server was configured, and EachServer skips those
    // runs.
    return veldgard::test::apache13_prefix()[0] != '\0';
}

// The server of a site: started at construction, stopped at destruction.
struct FilterSite::Server {
    virtual ~Server() = default;
    virtual bool restart() = 0;
    virtual bool stop() = 0;
    virtual std::string error_log_file() const = 0;
};

namespace {

class StandInServer : public FilterSite::Server {
   public:
    // The site and configuration are written before start. A failed start throws with the server's
    // own reason, so no half-built site is returned.
    explicit StandInServer(const SiteOptions &options) : root_(server_root) {
        write_site(root_, options);
        root_.write_config(stand_in_conf(options));
        if (!httpd_.start(root_)) {
            throw std::runtime_error("httpd did not start: " + httpd_.failure());
        }
    }
    bool restart() override { return httpd_.restart(); }
    bool stop() override { return httpd_.stop() == 0; }
    std::string error_log_file() const override { return root_.file("logs/error_log"); }

   private:
    veldgard::test::ServerRoot root_;
    veldgard::test::Httpd httpd_;
};

class Apache13Server : public FilterSite::Server {
   public:
    explicit Apache13Server(const SiteOptions &options) : root_(server_root) {
        if (options.capture_probe || options.with_ssl) {
            throw std::runtime_error("the real server runs mod_vrel alone");
        }
        // The sandbox layers the prefix only when it is told which one.
        const char *layered = getenv("VELDGARD_TEST_APACHE13");
        // The check runs before any file is written, so nothing lands in an unlayered prefix.
        if (layered == nullptr || strcmp(layered, veldgard::test::apache13_prefix()) != 0) {
            throw std::runtime_error(
                "the real server's prefix would be written to: run the test under tests/sandbox "
                "with VELDGARD_TEST_APACHE13 set to it, as ctest does");
        }
        write_site(root_, options);
        apache_.write_config(apache13_conf(options));
        // apxs installs the module and adds its LoadModule line to the written configuration.
        veldgard::test::CommandResult installed =
            apache_.install_module("vrel", MOD_VREL_APACHE13_MODULE);
        if (installed.exit_status != 0) {
            throw std::runtime_error("apxs did not install the module: " + installed.output);
        }
        if (!apache_.start()) {
            throw std::runtime_error("Apache 1.3 did not start: " + apache_.failure());
        }
    }
    // A report in a child fails the test even when every answer looked right.
    ~Apache13Server() override {
        // The server is stopped before the report is read, so the error log holds every child's
        // output.
        apache_.stop();
        std::string report = apache_.sanitizer_report();
        if (!report.empty()) {
            ADD_FAILURE() << "a sanitizer reported in Apache 1.3's error log:\n" << report;
        }
    }
    bool restart() override { return apache_.restart(); }
    bool stop() override { return apache_.stop(); }
    std::string error_log_file() const override { return apache_.file("logs/error_log"); }

   private:
    veldgard::test::ServerRoot root_;
    veldgard::test::Apache13 apache_;
};

}  // namespace

FilterSite::FilterSite(const SiteOptions &options) {
    // /etc/vrel is in place before either server starts.
    install(options);
    if (options.server == ServerKind::apache13) {
        server_ = std::make_unique<Apache13Server>(options);
    } else {
        server_ = std::make_unique<StandInServer>(options);
    }
}

FilterSite::~FilterSite() = default;

void EachServer::SetUp() {
    if (GetParam() == ServerKind::apache13 && !apache13_available()) {
        GTEST_SKIP() << "no real Apache 1.3: set VELDGARD_TEST_APACHE13 when configuring";
    }
}

SiteOptions EachServer::options(const std::string &vrel_conf) const {
    // The other fields keep their defaults.
    SiteOptions options;
    options.server = GetParam();
    options.vrel_conf = vrel_conf;
    return options;
}

std::string server_name(const ::testing::TestParamInfo<ServerKind> &info) {
    return info.param == ServerKind::apache13 ? "apache13" : "stand_in";
}

// On a failed connect or send, or when no response arrives within 20 s, the Reply comes back as
// default-constructed.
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
        // Half-closing tells the server no more bytes will come. The call then waits up to 20 s
        // for the server to close.
        http.shutdown_send();
        http.read_until_closed(std::chrono::milliseconds(20000));
    }
}

// The request is left in flight, without a half-close. The temporary directory is polled
// meanwhile, and the first non-empty listing is returned, or an empty one if none appears within
// the wait.
std::vector<std::string> FilterSite::send_and_stall(const std::string &request) const {
    std::vector<std::string> seen;
    veldgard::test::HttpConnection http;
    if (!http.connect(8080) || !http.send(request)) {
        return seen;
    }
    // The assignment inside the condition keeps the last listing seen.
    wait_until([&] { return !(seen = temporary_files()).empty(); });
    http.read_until_closed(std::chrono::milliseconds(20000));
    return seen;
}

bool FilterSite::restart() {
    return server_->restart();
}

bool FilterSite::stop() {
    return server_->stop();
}

// The first header whose name matches ignoring case. An absent header and an empty value both give
// "".
std::string Reply::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return "";
}

// Every line except the header. A missing log gives an empty list.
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

void FilterSite::clear_log() const {
    // Truncating an existing file keeps its owner and mode, so the server's user can still append.
    std::ofstream(log_file, std::ios::binary | std::ios::trunc) << log_header << "\n";
}

FilterSite &SitePerConfiguration::with(const std::string &vrel_conf) {
    // An unchanged configuration reuses the running site and only empties its log.
    if (site_ != nullptr && options_.vrel_conf == vrel_conf) {
        site_->clear_log();
        return *site_;
    }
    // The old site is destroyed before the new one is built, so two servers never compete for port
    // 8080 and /etc/vrel.
    site_.reset();
    options_.vrel_conf = vrel_conf;
    site_ = std::make_unique<FilterSite>(options_);
    return *site_;
}

// Lines of the active server's error log that contain text.
std::vector<std::string> FilterSite::error_log_lines(const std::string &text) const {
    std::vector<std::string> lines;
    std::ifstream file(server_->error_log_file(), std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<mode_t> FilterSite::server_umasks() const {
    // Only numeric /proc entries in this test's network namespace whose command name is httpd
    // count. Their "Umask:" line is octal: "\t0022" parses, skipping the blank, to 18, which is
    // 022.
    const std::string own_namespace = network_namespace("self");
    std::vector<mode_t> masks;
    for (const std::string &pid : names_in("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            network_namespace(pid) != own_namespace ||
            veldgard::test::read_file("/proc/" + pid + "/comm") != "httpd\n") {
            continue;
        }
        std::ifstream status("/proc/" + pid + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Umask:", 0) == 0) {
                masks.push_back(static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)));
            }
        }
    }
    return masks;
}

std::vector<std::string> FilterSite::temporary_files() const {
    return names_in(temporary_dir);
}

// now is sorted before comparing, so names must be passed sorted. An empty list waits until the
// directory is empty.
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

// Every process in this namespace, including the test itself, is searched for descriptors whose
// link target starts with the directory and a slash. An unlinked file still shows its old path
// with " (deleted)" after it, so it is still found.
std::vector<OpenTemporaryFile> FilterSite::open_temporary_files() const {
    const std::string prefix = std::string(temporary_dir) + "/";
    const std::string own_namespace = network_namespace("self");
    std::vector<OpenTemporaryFile> found;
    for (const std::string &pid : names_in("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            network_namespace(pid) != own_namespace) {
            continue;
        }
        const std::string fds = "/proc/" + pid + "/fd/";
        for (const std::string &fd : names_in(fds)) {
            char target[512] = {};
            if (readlink((fds + fd).c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind(prefix, 0) == 0) {
                found.push_back({static_cast<pid_t>(std::stol(pid)), fds + fd, target});
            }
        }
    }
    return found;
}

// True once exactly count such descriptors are open, false if that never happens within the wait.
bool FilterSite::open_temporary_files_become(size_t count) const {
    return wait_until([&] { return open_temporary_files().size() == count; });
}

// A holder is taken only when exactly one descriptor is open. None or several keep it waiting, and
// a timeout yields no value.
std::optional<pid_t> FilterSite::temporary_file_holder() const {
    std::optional<pid_t> holder;
    wait_until([&] {
        std::vector<OpenTemporaryFile> open = open_temporary_files();
        if (open.size() == 1) {
            holder = open[0].pid;
        }
        return holder.has_value();
    });
    return holder;
}

// Each header line must end in CRLF. The final CRLF ends the header block.
std::string get(const std::string &target, const std::string &headers) {
    return "GET " + target + " HTTP/1.0\r\n" + headers + "\r\n";
}

// Content-Length is the body's byte count, so a body may hold any bytes, NUL included.
std::string post(const std::string &target, const std::string &body, const std::string &headers) {
    return "POST " + target + " HTTP/1.0\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// HTTP/1.1 requires a Host header, so filter.test, the configured ServerName, is added.
std::string get11(const std::string &target, const std::string &headers) {
    return "GET " + target + " HTTP/1.1\r\nHost: filter.test\r\n" + headers + "\r\n";
}

std::string post11(const std::string &target, const std::string &body, const std::string &headers) {
    return "POST " + target + " HTTP/1.1\r\nHost: filter.test\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Lets gtest print an Answer in failure messages, with the body cut to its first 60 characters.
void PrintTo(const Answer &answer, std::ostream *out) {
    *out << answer.status << " [" << answer.connection << "] " << answer.body.size()
         << " bytes: " << answer.body.substr(0, 60);
}

// bytes may hold several pipelined requests. Responses are read until none arrives within 3 s or
// the connection ends. A missing Connection header is recorded as "".
std::vector<Answer> converse(const std::string &bytes) {
    std::vector<Answer> answers;
    veldgard::test::HttpConnection http;
    if (!http.connect(8080) || !http.send(bytes)) {
        return answers;
    }
    while (std::optional<veldgard::test::HttpResponse> response =
               http.read_response(false, std::chrono::milliseconds(3000))) {
        const std::string *connection = response->header("Connection");
        answers.push_back(
            {response->status, response->body, connection == nullptr ? "" : *connection});
    }
    return answers;
}

AnswersOffAndOn answers_off_and_on(SiteOptions options, const std::string &bytes) {
    AnswersOffAndOn answers;
    options.vrel_conf_mode = 0644;
    {
        // The first site lives only in this block, so it is gone before the second is built.
        FilterSite site(options);
        answers.off = converse(bytes);
    }
    options.vrel_conf_mode = 0400;
    FilterSite site(options);
    answers.on = converse(bytes);
    std::vector<std::string> log = site.log_lines();
    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // log.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_TRUE(site.temporary_files_become({}));
    return answers;
}

void expect_logged(const FilterSite &site, int reason) {
    std::vector<std::string> log = site.log_lines();
    if (reason == passes) {
        EXPECT_TRUE(log.empty()) << log.front();
        return;
    }
    // ASSERT stops the test here, so log[0] is never read when the count is wrong.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(without_time_stamp(log[0]), std::string(reason_texts[reason]) + " from 127.0.0.1");
}

// The stamp must start the line, because match_continuous anchors it. What follows its "] " is
// returned. A line without such a stamp gives "".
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
