// Starting, checking, restarting and stopping the server from its command
// line.
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>
#include <thread>
#include <unistd.h>

#include "server_fixture.h"

namespace veldgard::test {
namespace {

using StartupTest = ServerTest;

// Polls every 20 ms with signal 0, which sends nothing and only checks the pid, and returns true
// as soon as that check fails, which it does once the pid names no process; false if it still
// succeeds when the timeout runs out.
bool process_gone(pid_t pid, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// With -t the configuration is only checked and no server starts; the whole output must be exactly
// "Syntax OK" and a newline.
TEST_F(StartupTest, SyntaxCheckSaysSyntaxOk) {
    root.write_config(base_config());
    CommandResult result = run_httpd({"-d", root.path(), "-t"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "Syntax OK\n");
}

TEST_F(StartupTest, BadConfigurationsNameTheFileTheLineAndTheReason) {
    const std::string file = root.file("conf/httpd.conf");
    const struct {
        const char *name;
        std::string config;
        std::string message;
    } cases[] = {
        {"unknown directive", "Port 8080\nBogus on\n",
         "Syntax error on line 2 of " + file +
             ":\nInvalid command 'Bogus', perhaps mis-spelled or defined by a module not "
             "included in the server configuration\n"},
        {"bad number", "Timeout soon\n",
         "Syntax error on line 1 of " + file +
             ":\nTimeout must be a number from 1 to 86400, not \"soon\"\n"},
        {"bad flag", "\n# comment\nKeepAlive maybe\n",
         "Syntax error on line 3 of " + file + ":\nKeepAlive must be On or Off\n"},
        {"missing argument", "ServerName\n",
         "Syntax error on line 1 of " + file + ":\nServerName takes one argument\n"},
        {"no such module file", "LoadModule x_module modules/none.so\n",
         "Syntax error on line 1 of " + file + ":\nCannot load " + root.file("modules/none.so") +
             " into server: " + root.file("modules/none.so") +
             ": cannot open shared object file: No such file or directory\n"},
        {"no such record", std::string("LoadModule other_module ") + PROBE_MODULE_PATH + "\n",
         "Syntax error on line 1 of " + file +
             ":\nCan't locate API module structure "
             "`other_module' in file " +
             PROBE_MODULE_PATH + ": " + PROBE_MODULE_PATH + ": undefined symbol: other_module\n"},
        {"wrong magic", std::string("LoadModule bad_magic_module ") + BAD_MAGIC_MODULE_PATH + "\n",
         "Syntax error on line 1 of " + file +
             ":\nAPI module structure `bad_magic_module' in "
             "file " +
             BAD_MAGIC_MODULE_PATH +
             " does not match this server's module API (magic numbers or cookie differ)\n"},
        {"AddModule of a module not loaded", "ClearModuleList\nAddModule mod_none.c\n",
         "Syntax error on line 2 of " + file +
             ":\nCannot add module via name 'mod_none.c': not in list of loaded modules\n"},
        {"DocumentRoot not a directory", "DocumentRoot nowhere\n",
         "Syntax error on line 1 of " + file + ":\nDocumentRoot must be a directory\n"},
        {"unknown user", "User no-such-user\n",
         "Syntax error on line 1 of " + file + ":\nBad user name no-such-user\n"},
    };
    for (const auto &c : cases) {
        root.write_config(c.config);
        CommandResult checked = run_httpd({"-d", root.path(), "-t"});
        EXPECT_EQ(checked.exit_status, 1) << c.name;
        EXPECT_EQ(checked.output, c.message) << c.name;
        CommandResult started = run_httpd({"-d", root.path()});
        EXPECT_EQ(started.exit_status, 1) << c.name << " at start";
        EXPECT_EQ(started.output, c.message) << c.name << " at start";
    }
}

// On Linux, this file holds the pids of the main thread's children, separated by blanks; the
// vector is empty when the file cannot be opened or lists nobody.
std::vector<pid_t> children_of(pid_t parent) {
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

// run_httpd without -t must return only once the server serves. When it returns, the pid file is
// written and a request already gets 200.
TEST_F(StartupTest, DetachesOnlyOnceUpAndStopsOnSigterm) {
    root.write_config(base_config("PidFile logs/server.pid\n"));
    CommandResult started = run_httpd({"-d", root.path()});
    ASSERT_EQ(started.exit_status, 0) << started.output;
    std::string pid_text = root.read_file("logs/server.pid");
    ASSERT_FALSE(pid_text.empty());
    pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "up when start returned";
    std::string init_log = root.read_file("init.log");
    // The probe module logs "init <pid> 1" from the server process, so the log must end with that
    // line. Any earlier lines come from the starting process.
    const std::string in_server = "init " + std::to_string(pid) + " 1\n";
    ASSERT_GT(init_log.size(), in_server.size());
    EXPECT_EQ(init_log.substr(init_log.size() - in_server.size()), in_server)
        << "init ran in the starting process, then in the server: " << init_log;
    // The first and last occurrences are at the same place only when the server's line appears
    // once.
    EXPECT_EQ(init_log.rfind(in_server), init_log.find(in_server))
        << "once in the server: " << init_log;

    // A second start on the same root and port must fail while the first server holds the port.
    CommandResult again = run_httpd({"-d", root.path()});
    EXPECT_EQ(again.exit_status, 1) << "the port is taken";
    EXPECT_NE(again.output.find("Address already in use"), std::string::npos) << again.output;

    // After SIGTERM the process must be gone within 10 seconds, and the pid file must then read
    // back empty.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(process_gone(pid, std::chrono::seconds(10)));
    EXPECT_EQ(root.read_file("logs/server.pid"), "") << "pid file removed";
}

// Without -d the server root is /usr/local/apache, so the configuration is written there. A
// relative -f is taken under the -d root, and the error names the full path.
TEST_F(StartupTest, TheDefaultFileIsConfHttpdConfUnderTheServerRoot) {
    ServerRoot fixed("/usr/local/apache");
    fixed.write_file("htdocs/index.html", "default root\n");
    fixed.write_config("Port 8080\n");
    EXPECT_EQ(run_httpd({"-t"}).output, "Syntax OK\n");
    CommandResult other = run_httpd({"-d", root.path(), "-f", "conf/other.conf", "-t"});
    EXPECT_EQ(other.exit_status, 1);
    EXPECT_EQ(other.output,
              "httpd: could not open document config file " + root.file("conf/other.conf") + "\n");
}

// The first start has no LoadModule, so the Server header has no Probe part. After the restart,
// the header and the X-Probe status header show that the module was loaded.
TEST_F(StartupTest, RestartReadsTheConfigurationAndLoadsTheModulesAgain) {
    root.write_config("Port 8080\nStartServers 2\n");
    ASSERT_TRUE(httpd.start(root, port)) << httpd.failure();
    EXPECT_EQ(*exchange("GET / HTTP/1.0\r\n\r\n").header("Server"), "Apache/1.3.42");

    root.write_config(base_config());
    ASSERT_TRUE(httpd.restart()) << httpd.failure();
    EXPECT_EQ(*exchange("GET / HTTP/1.0\r\n\r\n").header("Server"), "Apache/1.3.42 Probe/1.0")
        << "the module added at the restart is in";
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\nX-Probe: status 403\r\n\r\n").status, 403);

    // SIGHUP is sent directly, not through httpd.restart, so that the test can wait for the server
    // to exit on the bad configuration; stop then returns 1.
    root.write_config("Port 8080\nNoSuchDirective\n");
    ::kill(httpd.pid(), SIGHUP);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (httpd.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(httpd.running()) << "a configuration that fails at restart stops the server";
    EXPECT_EQ(httpd.stop(), 1);
    std::string log = root.read_file("logs/error_log");
    EXPECT_NE(log.find("Invalid command 'NoSuchDirective'"), std::string::npos) << log;
}

TEST_F(StartupTest, Sigusr1RestartsAsSighupDoes) {
    start();
    ASSERT_TRUE(httpd.restart(SIGUSR1)) << httpd.failure();
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200);
    EXPECT_TRUE(httpd.running());
}

// SIGKILL gives the parent no chance to stop its children, so each child, collected while it ran
// as nobody, must end by itself within 10 seconds.
TEST_F(StartupTest, ChildrenRunningAsTheUserEndWithTheirParent) {
    start("User nobody\n");
    ASSERT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200);
    std::vector<pid_t> children = children_of(httpd.pid());
    ASSERT_FALSE(children.empty());
    ::kill(httpd.pid(), SIGKILL);
    httpd.stop();
    for (pid_t child : children) {
        EXPECT_TRUE(process_gone(child, std::chrono::seconds(10))) << "child " << child;
    }
}

}  // namespace
}  // namespace veldgard::test
