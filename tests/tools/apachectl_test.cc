// apachectl against the installed tree: starting, stopping and restarting
// the server, with a module switched on and off through apxs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "server_tree.h"

namespace {

using server_tree::apachectl;
using server_tree::apxs;
using server_tree::kApachectl;
using server_tree::kConf;
using server_tree::kRoot;
using server_tree::read_file;
using server_tree::server_header;
using server_tree::write_file;

// kProbe is the path of a built module file. The tests treat the probe module as loaded when
// kProbeToken appears in the Server header.
const std::string kProbe = PROBE_MODULE;
const std::string kProbeToken = "Probe/1.0";

// What apachectl says for command: its path, the command, the message.
std::string said(const std::string &command, const std::string &message) {
    // For example, said("stop", "httpd stopped") gives "/usr/local/apache/bin/apachectl stop:
    // httpd stopped\n", so concatenated calls build a multi-line expected output.
    return kApachectl + " " + command + ": " + message + "\n";
}

// The size check comes first so that text.size() - end.size() cannot wrap around when text is
// shorter than end; an empty end matches any text.
bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Polls until done() holds, for at most ten seconds: a restart takes effect
// after apachectl has returned.
bool eventually(const std::function<bool()> &done) {
    // steady_clock keeps a change of the wall clock from shortening or stretching the wait. done()
    // is tried before the deadline is checked, so a condition that already holds returns at once
    // without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool serves_probe() {
    return server_header().find(kProbeToken) != std::string::npos;
}
bool serves_without_probe() {
    // Requiring a non-empty header keeps a server that is still down in the middle of a restart
    // from counting as serving without the probe, since "" would pass !serves_probe() alone.
    return !server_header().empty() && !serves_probe();
}

// EXPECT rather than ASSERT lets the test go on after a failed command. The whole output is
// compared, so an extra or missing line fails.
void expect_done(const std::string &command, const std::string &output) {
    auto result = apachectl(command);
    EXPECT_EQ(result.exit_status, 0) << command << ": " << result.output;
    EXPECT_EQ(result.output, output) << command;
}

using ApachectlTest = server_tree::InstalledTree;

// After start the header is read at once, but after restart and graceful it is polled with
// eventually, because the new configuration takes effect only after apachectl has returned.
TEST_F(ApachectlTest, ApxsSwitchesAModuleOnAndOffAcrossRestarts) {
    ASSERT_EQ(apxs({"-n", "probe", "-i", "-a", kProbe}).exit_status, 0);
    expect_done("start", said("start", "httpd started"));
    EXPECT_TRUE(serves_probe()) << "loaded after -a and start: " << server_header();

    // With -A the module file stays installed but its LoadModule line is written commented out, so
    // the restarted server no longer shows the token.
    ASSERT_EQ(apxs({"-n", "probe", "-i", "-A", kProbe}).exit_status, 0);
    expect_done("restart", said("restart", "httpd restarted"));
    EXPECT_TRUE(eventually(serves_without_probe))
        << "gone after -A and restart: " << server_header();

    ASSERT_EQ(apxs({"-n", "probe", "-i", "-a", kProbe}).exit_status, 0);
    expect_done("graceful", said("graceful", "httpd gracefully restarted"));
    EXPECT_TRUE(eventually(serves_probe)) << "back after -a and graceful: " << server_header();
}

// This checks that stop returns only once nothing answers on the port and that an immediate start
// can bind the port again.
TEST_F(ApachectlTest, StopThenStartAtOnce) {
    expect_done("start", said("start", "httpd started"));
    expect_done("stop", said("stop", "httpd stopped"));
    EXPECT_EQ(server_header(), "") << "nothing answers once stop has returned";
    expect_done("start", said("start", "httpd started"));
    EXPECT_NE(server_header(), "") << "the new server answers";
}

TEST_F(ApachectlTest, StartWhileRunningAndStopWhileStoppedFail) {
    auto result = apachectl("stop");
    EXPECT_EQ(result.exit_status, 1) << "stop while stopped";
    EXPECT_EQ(result.output, said("stop", "httpd (no pid file) not running"));

    expect_done("start", said("start", "httpd started"));
    std::string pid = read_file(kRoot + "/logs/httpd.pid");
    // The pid file holds the pid followed by a newline; only the text before it goes into the
    // expected "already running" message.
    pid = pid.substr(0, pid.find('\n'));
    result = apachectl("start");
    EXPECT_EQ(result.exit_status, 1) << "start while running";
    EXPECT_EQ(result.output, said("start", "httpd (pid " + pid + ") already running"));
    EXPECT_NE(server_header(), "") << "the running server goes on";

    expect_done("stop", said("stop", "httpd stopped"));
    result = apachectl("stop");
    EXPECT_EQ(result.exit_status, 1) << "stop after stop";
    EXPECT_EQ(result.output, said("stop", "httpd (no pid file) not running"));
}

TEST_F(ApachectlTest, StopWithAStalePidFileFails) {
    // The pid file names pid 999999, which the test expects no process to have. apachectl reports
    // it with a question mark and exit 1, and a start must still succeed with that file in place.
    write_file(kRoot + "/logs/httpd.pid", "999999\n");
    auto result = apachectl("stop");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, said("stop", "httpd (pid 999999?) not running"));
    expect_done("start", said("start", "httpd started"));
}

TEST_F(ApachectlTest, RestartStartsAStoppedServer) {
    // With nothing running, restart prints two lines, a notice and then the start message, and
    // both carry the restart command name.
    expect_done("restart", said("restart", "httpd not running, trying to start") +
                               said("restart", "httpd started"));
    EXPECT_NE(server_header(), "");
}

TEST_F(ApachectlTest, ABrokenConfigurationIsRefused) {
    // The shipped text is kept so the broken directive can be appended to it and the good file
    // restored before the second half.
    const std::string shipped = read_file(kConf);
    expect_done("configtest", "Syntax OK\n");
    write_file(kConf, shipped + "NoSuchDirective on\n");

    auto result = apachectl("configtest");
    EXPECT_EQ(result.exit_status, 8) << "configtest";
    EXPECT_NE(result.output.find("Invalid command 'NoSuchDirective'"), std::string::npos)
        << result.output;

    // A start with the broken file must exit with 3, pass on the server's own parse error, end
    // with apachectl's line and leave nothing answering.
    result = apachectl("start");
    EXPECT_EQ(result.exit_status, 3) << "start";
    EXPECT_NE(result.output.find("Invalid command 'NoSuchDirective'"), std::string::npos)
        << "the server's own error: " << result.output;
    EXPECT_TRUE(ends_with(result.output, said("start", "httpd could not be started")))
        << result.output;
    EXPECT_EQ(server_header(), "");

    write_file(kConf, shipped);
    expect_done("start", said("start", "httpd started"));
    // The directive is broken only after a good start, so restart and graceful meet a running
    // server; each must exit with 8, point to configtest, and leave the old server serving.
    write_file(kConf, shipped + "NoSuchDirective on\n");
    // Each literal becomes a std::string so that command can be passed to apachectl and said and
    // streamed into messages.
    for (const std::string command : {"restart", "graceful"}) {
        result = apachectl(command);
        EXPECT_EQ(result.exit_status, 8) << command;
        EXPECT_NE(result.output.find("Invalid command 'NoSuchDirective'"), std::string::npos)
            << command << ": " << result.output;
        EXPECT_TRUE(ends_with(
            result.output, said(command, "configuration broken, ignoring " + command) +
                               said(command, "(run '" + kApachectl + " configtest' for details)")))
            << command << ": " << result.output;
        EXPECT_NE(server_header(), "") << command << ": the running server goes on";
    }
}

TEST_F(ApachectlTest, StartFailsWhenThePortIsTaken) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int reuse = 1;
    // SO_REUSEADDR lets the bind succeed even while an earlier server's connection on port 8080
    // lingers in TIME_WAIT.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    auto result = apachectl("start");
    // The socket is closed right after apachectl returns and before any check, so the port is free
    // again for TearDown and the later tests.
    close(listener);
    EXPECT_EQ(result.exit_status, 3);
    // The output must be longer than apachectl's closing line alone, which shows that some text
    // from the server comes before it.
    EXPECT_GT(result.output.size(), said("start", "httpd could not be started").size())
        << "the server's own error comes first: " << result.output;
    EXPECT_TRUE(ends_with(result.output, said("start", "httpd could not be started")))
        << result.output;
}

TEST_F(ApachectlTest, RefusesBadCommands) {
    const std::string usage = "usage: " + kApachectl + " start|stop|restart|graceful|configtest\n";
    // Because apachectl() splits on whitespace, "" reaches the script with no argument and "start
    // stop" and "-k start" with two; all of them must get the usage line and exit 2.
    for (const std::string command : {"", "status", "start stop", "-k start"}) {
        auto result = apachectl(command);
        EXPECT_EQ(result.exit_status, 2) << "'" << command << "'";
        EXPECT_EQ(result.output, usage) << "'" << command << "'";
    }
}

}  // namespace
