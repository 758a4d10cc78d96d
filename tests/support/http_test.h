// Support for end-to-end tests that run the stand-in web server.
//
// Tests run inside the sandbox (veldgard_sandbox_test), so they may listen
// on 127.0.0.1:8080 and use /usr/local/apache freely. A test typically:
//
//   veldgard::test::ServerRoot root;                 // fresh conf/ htdocs/ logs/
//   root.write_config("Port 8080\nEchoHandler /echo\n");
//   veldgard::test::Httpd httpd;
//   ASSERT_TRUE(httpd.start(root)) << httpd.failure();  // httpd -d root -F
//   veldgard::test::HttpConnection http;
//   ASSERT_TRUE(http.connect(8080));
//   http.send("GET / HTTP/1.0\r\n\r\n");
//   auto response = http.read_response();             // status, headers, body
//   httpd.stop();                                     // SIGTERM, reaped
//
// Every wait is bounded: a server that does not come up, a response that
// does not come, fail the test instead of hanging it.
#ifndef VELDGARD_TESTS_HTTP_TEST_H
#define VELDGARD_TESTS_HTTP_TEST_H

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace veldgard::test {

using std::chrono::milliseconds;

// The built httpd.
const char *httpd_path();
// The test module whose record is named "mod_ssl.c", for
// "LoadModule ssl_module <path>".
const char *ssl_probe_module_path();

// The whole content of the file at path, "" when it cannot be read.
std::string read_file(const std::string &path);

// A ServerRoot in a fresh directory with conf/, htdocs/ and logs/; removed
// with everything in it when the object goes.
class ServerRoot {
   public:
    // A fresh directory under /tmp, or dir (made when missing), for instance
    // "/usr/local/apache" inside the sandbox; either is emptied at the end.
    explicit ServerRoot(std::string dir = "");
    ServerRoot(const ServerRoot &) = delete;
    ServerRoot &operator=(const ServerRoot &) = delete;
    ~ServerRoot();

    const std::string &path() const { return path_; }
    std::string file(const std::string &relative) const { return path_ + "/" + relative; }

    // Writes conf/httpd.conf.
    void write_config(const std::string &text) const;
    // Writes a file under the root, making its directories.
    void write_file(const std::string &relative, const std::string &content) const;
    // The file's content, "" when it cannot be read.
    std::string read_file(const std::string &relative) const;

   private:
    std::string path_;
};

// The outcome of a program run to its end.
struct CommandResult {
    int exit_status = -1;  // -1 when it did not end normally
    std::string output;    // standard output and error
};

// Runs program with args and waits for it (at most timeout).
CommandResult run_command(const std::string &program, const std::vector<std::string> &args,
                          milliseconds timeout = milliseconds(20000));

// Runs the built httpd with args.
CommandResult run_httpd(const std::vector<std::string> &args,
                        milliseconds timeout = milliseconds(20000));

// Whether something accepts connections on 127.0.0.1:port within timeout.
bool wait_for_port(int port, milliseconds timeout = milliseconds(10000));

// An httpd run in the foreground ("-F") for one test.
class Httpd {
   public:
    Httpd() = default;
    Httpd(const Httpd &) = delete;
    Httpd &operator=(const Httpd &) = delete;
    ~Httpd() { stop(); }

    // Starts httpd -d root -F (plus extra_args) and waits until port
    // accepts connections and the error log says the server runs (its
    // modules' init hooks are done). False, with failure() telling why,
    // when httpd ends or does not come up in time.
    bool start(const ServerRoot &root, int port = 8080,
               const std::vector<std::string> &extra_args = {});
    // Sends the restart signal and waits until the error log says the
    // server runs again; false when it stopped instead or took too long.
    bool restart(int signal = SIGHUP);
    // SIGTERM, then reaps; SIGKILL when it does not end in time. Returns the
    // exit status (-1 when it did not exit normally or was not running).
    int stop();

    pid_t pid() const { return pid_; }
    bool running();
    // What httpd wrote to its standard output and error so far, and why
    // start or restart failed.
    std::string output() const;
    const std::string &failure() const { return failure_; }

   private:
    bool wait_for_log_count(int count, milliseconds timeout);
    int ready_lines() const;

    pid_t pid_ = -1;
    int exit_status_ = -1;
    std::string output_file_;
    std::string error_log_;
    std::string failure_;
};

struct HttpResponse {
    int status = 0;
    std::string status_line;                                   // without CR LF
    std::vector<std::pair<std::string, std::string>> headers;  // in their order
    std::string body;                                          // after de-chunking

    // The first header of that name (without regard to case), or null.
    const std::string *header(std::string_view name) const;
};

// A raw client connection: exact bytes out, responses parsed as they come.
class HttpConnection {
   public:
    HttpConnection() = default;
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;
    ~HttpConnection();

    bool connect(int port = 8080, const char *address = "127.0.0.1");
    bool send(std::string_view bytes);
    // Ends the sending direction; the server sees the end of input.
    void shutdown_send();
    void close();

    // The next response: status line and headers, then a body of its
    // Content-Length, its chunks, or (without either) everything until the
    // server closes. A 1xx response has no body; neither has one to a HEAD
    // request (head). Nothing when no whole response came within timeout.
    std::optional<HttpResponse> read_response(bool head = false,
                                              milliseconds timeout = milliseconds(10000));
    // Whether the server closed the connection (within timeout) with
    // nothing more to read.
    bool closed_by_server(milliseconds timeout = milliseconds(10000));
    // Everything until the server closes (or timeout).
    std::string read_until_closed(milliseconds timeout = milliseconds(10000));
    // What one read of the socket takes once anything has come (within
    // timeout): the bytes as the server's writes let them arrive.
    std::string read_some(milliseconds timeout = milliseconds(10000));

   private:
    // Fills pending_ until it holds at least count bytes; false on timeout
    // or close.
    bool fill_to(size_t count, std::chrono::steady_clock::time_point deadline);
    bool read_line(std::string &line, std::chrono::steady_clock::time_point deadline);
    bool read_chunked(std::string &body, std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
    bool peer_closed_ = false;
};

// Connects to 127.0.0.1:port, sends request and reads one response.
std::optional<HttpResponse> http_request(const std::string &request, int port = 8080);

}  // namespace veldgard::test

#endif
