// A web site behind the filter, as the installer leaves it: /etc/vrel with
// the scenario's vrel.conf (root's, mode 0400), tmp/ and vrel.log for the
// server's user, and a server with mod_vrel.so loaded, serving on
// 127.0.0.1:8080 an echo at /echo and two documents: /index.html ("/") and
// "/a..\b.txt". The server is the stand-in, with its echo handler, or the
// real Apache 1.3 of the tests, with the module installed by its apxs, an
// echo CGI script and its apachectl. For tests run inside the sandbox.
#ifndef VELDGARD_TESTS_FILTER_SITE_H
#define VELDGARD_TESTS_FILTER_SITE_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace filter_test {

struct Reply {
    int status = 0;  // 0 when no answer came
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the named header, or "" when there is none.
    std::string header(const std::string &name) const;
};

// A descriptor that some process holds on a file of /etc/vrel/tmp.
struct OpenTemporaryFile {
    pid_t pid;
    std::string descriptor;  // /proc/PID/fd/N
    std::string target;      // the file as the system names it, "(deleted)" without a name
};

enum class TemporaryDirectory {
    normal,   // owned by the server's user, mode 0700
    missing,  // not made
    full,     // a file system with room for less than one read block
};

enum class ServerKind { stand_in, apache13 };

// Whether the tests were configured with a real Apache 1.3.
bool apache13_available();

// The echo as a CGI script, as the real server runs it at /echo: the body as
// it arrives (up to CONTENT_LENGTH), and in headers what the server hands a
// script: X-Echo-Args (QUERY_STRING), X-Redirect-Query
// (REDIRECT_QUERY_STRING) and X-Request-Uri (REQUEST_URI).
extern const char echo_script[];

struct SiteOptions {
    ServerKind server = ServerKind::stand_in;
    std::string vrel_conf;
    // Directives in place of the defaults' of that name; lines inside a
    // section (<Location ...> ... </Location>) are added as they stand.
    std::string httpd_conf;
    // Further files of the site: path under the server root (htdocs/...,
    // cgi-bin/...) and content; a name ending in ".cgi" is made executable.
    std::vector<std::pair<std::string, std::string>> files;
    int vrel_conf_mode = 0400;
    bool with_ssl = false;       // links the test module named "mod_ssl.c"
    bool capture_probe = false;  // loads the capture probe in place of mod_vrel
    TemporaryDirectory temporary_directory = TemporaryDirectory::normal;
};

class FilterSite {
   public:
    explicit FilterSite(const SiteOptions &options);
    ~FilterSite();
    FilterSite(const FilterSite &) = delete;
    FilterSite &operator=(const FilterSite &) = delete;

    // Sends the raw request on a connection of its own and reads the reply.
    Reply send(const std::string &request) const;
    // Sends the raw bytes, ends the sending direction and waits until the
    // server closes the connection.
    void send_and_close(const std::string &bytes) const;

    // Sends the raw request and then nothing more, until the server gives
    // up on the connection. Returns the names in /etc/vrel/tmp seen while
    // the connection was open.
    std::vector<std::string> send_and_stall(const std::string &request) const;

    // The event log's lines after the installer's header line.
    std::vector<std::string> log_lines() const;
    // Empties the event log down to its header line.
    void clear_log() const;
    // The lines of the server's error log that hold text.
    std::vector<std::string> error_log_lines(const std::string &text) const;
    // The file-creation masks of the server's processes, parent and children.
    std::vector<mode_t> server_umasks() const;

    // The names in /etc/vrel/tmp.
    std::vector<std::string> temporary_files() const;
    // Whether /etc/vrel/tmp comes to hold just these names (sorted) within a
    // few seconds: the server clears a request's pool after its answer.
    bool temporary_files_become(const std::vector<std::string> &names = {}) const;
    void clear_temporary_files() const;
    // The descriptors that this test's processes hold on files of
    // /etc/vrel/tmp, named or not.
    std::vector<OpenTemporaryFile> open_temporary_files() const;
    // Whether, within a few seconds, exactly count of them come to be open.
    bool open_temporary_files_become(size_t count) const;
    // The process that comes to hold the one open file of tmp/ within a few
    // seconds, if one does.
    std::optional<pid_t> temporary_file_holder() const;

    // Restarts the server (SIGHUP) and waits until it serves again; false
    // when it does not.
    bool restart();
    // Stops the server and waits for it; true when it exited with 0.
    bool stop();

    // The running server: the stand-in or the real one.
    struct Server;

   private:
    std::unique_ptr<Server> server_;
};

// The sites of a table of cases, one for each run of cases with the same
// vrel.conf: a server starts only when the configuration changes (the real
// one takes a second or two to stop), and the log is emptied in between.
class SitePerConfiguration {
   public:
    explicit SitePerConfiguration(SiteOptions options) : options_(std::move(options)) {}
    FilterSite &with(const std::string &vrel_conf);

   private:
    SiteOptions options_;
    std::unique_ptr<FilterSite> site_;
};

// A test run against each server in turn (INSTANTIATE_FOR_EACH_SERVER);
// skipped for the real one when the tests were configured without it.
class EachServer : public ::testing::TestWithParam<ServerKind> {
   protected:
    void SetUp() override;
    // Options for a site on this test's server, with vrel_conf as the
    // filter's configuration.
    SiteOptions options(const std::string &vrel_conf = "") const;
};

// "stand_in" or "apache13", for the names of the instantiated tests.
std::string server_name(const ::testing::TestParamInfo<ServerKind> &info);

#define INSTANTIATE_FOR_EACH_SERVER(suite)                                           \
    INSTANTIATE_TEST_SUITE_P(Servers, suite,                                         \
                             ::testing::Values(::filter_test::ServerKind::stand_in,  \
                                               ::filter_test::ServerKind::apache13), \
                             ::filter_test::server_name)

// The server's user, owner of /etc/vrel/tmp and vrel.log.
extern const char server_user[];

// "GET target HTTP/1.0" with the given extra header lines (each ending
// in "\r\n") and the blank line.
std::string get(const std::string &target, const std::string &headers = "");
// A POST to target with Content-Length and the body.
std::string post(const std::string &target, const std::string &body,
                 const std::string &headers = "");

// The same over HTTP/1.1, with the Host header.
std::string get11(const std::string &target, const std::string &headers = "");
std::string post11(const std::string &target, const std::string &body,
                   const std::string &headers = "");

// One answer as the client read it. Two answers are alike when their status
// and Connection header are: an error page names the server's version,
// which the module's token changes.
struct Answer {
    int status = 0;
    std::string body;
    std::string connection;  // the Connection header, "" without one

    bool operator==(const Answer &other) const {
        return status == other.status && connection == other.connection;
    }
};
void PrintTo(const Answer &answer, std::ostream *out);

// Sends bytes in one write on a connection of its own and reads the answers
// until the server closes the connection or sends nothing more for three
// seconds.
std::vector<Answer> converse(const std::string &bytes);

// The answers to bytes with the module off (a refused vrel.conf) and on,
// each from a fresh site of these options. The module must find nothing in
// them: the log stays empty and tmp/ too (checked here).
struct AnswersOffAndOn {
    std::vector<Answer> off;
    std::vector<Answer> on;
};
AnswersOffAndOn answers_off_and_on(SiteOptions options, const std::string &bytes);

// The texts of the seven block reasons, by index.
extern const char *const reason_texts[7];

// In a table of cases, in place of a reason: the request passes.
constexpr int passes = -1;

// Expects the site's log to hold nothing but the line that a stop for reason
// leaves, or nothing at all when reason is passes.
void expect_logged(const FilterSite &site, int reason);

// The log line's text after its time stamp, "[Www Mmm dd hh:mm:ss yyyy] ",
// or "" when the line does not have that form.
std::string without_time_stamp(const std::string &line);

}  // namespace filter_test

#endif
