// A real Apache 1.3, installed under the prefix that VELDGARD_TEST_APACHE13
// named when the tests were configured, driven as an administrator drives
// it: its apxs installs and activates a module, its apachectl starts,
// restarts and stops it. For tests run inside the sandbox, which gives the
// prefix a private writable layer.
#ifndef VELDGARD_TESTS_APACHE13_H
#define VELDGARD_TESTS_APACHE13_H

#include <string>
#include <sys/types.h>

#include "http_test.h"

namespace veldgard::test {

// The prefix, "" when the tests were configured without a real server.
const char *apache13_prefix();

// The sanitizers' runtime when the module is built with them, "" otherwise.
// The server's httpd is built without them, so every run of it preloads the
// runtime; what they report goes to the server's standard error, which is
// its error log.
const char *apache13_sanitizer_runtime();

class Apache13 {
   public:
    explicit Apache13(std::string prefix = apache13_prefix()) : prefix_(std::move(prefix)) {}
    Apache13(const Apache13 &) = delete;
    Apache13 &operator=(const Apache13 &) = delete;
    ~Apache13() { stop(); }

    std::string file(const std::string &relative) const { return prefix_ + "/" + relative; }

    // Writes conf/httpd.conf. apxs adds its LoadModule line after the last
    // LoadModule line, commented out or not, and needs one there. With the
    // sanitizers, a CoreDumpDirectory line follows: a child then may read
    // its own environment after it took the server's user, and UBSan reads
    // its options there when it first reports.
    void write_config(const std::string &text) const;
    // apxs -i -a -n name module_file: copies the module to libexec/ and
    // activates it in conf/httpd.conf.
    CommandResult install_module(const std::string &name, const std::string &module_file) const;

    // apachectl start, then waits until port serves and the error log says
    // the server runs; false, with failure() telling why, when it does not.
    bool start(int port = 8080);
    // apachectl restart, then waits until the error log says it runs again.
    bool restart();
    // apachectl stop, then waits until the server's parent has gone; true
    // when it went and said so.
    bool stop();

    // The error log since the server last started, when a sanitizer
    // reported there; "" when none did.
    std::string sanitizer_report() const;

    const std::string &failure() const { return failure_; }

   private:
    // apachectl with action, in the sanitizers' environment when the module
    // has them.
    CommandResult apachectl(const char *action) const;
    // Runs apachectl with action; false, with failure() saying why, when it
    // fails.
    bool run_apachectl(const char *action);
    int ready_lines() const;
    bool wait_for_ready(int count);
    // The parent's process id from its PidFile, -1 when none runs.
    pid_t parent() const;

    std::string prefix_;
    bool started_ = false;
    // Where the error log stood when the server last started.
    size_t log_start_ = 0;
    std::string failure_;
};

}  // namespace veldgard::test

#endif
