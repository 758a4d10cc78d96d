// What a module meets in the server: its init hook, its fixups results, the
// body it reads and hands back, and the server facts it asks for.
#include <chrono>
#include <csignal>
#include <sstream>
#include <string>

#include "server_fixture.h"

namespace veldgard::test {
namespace {

using ProbeTest = ServerTest;

std::string capture_request(const std::string &body, const std::string &connection) {
    return "POST /echo?k=v HTTP/1.1\r\nHost: probe.test\r\nX-Probe: capture\r\n"
           "Connection: " +
           connection + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(ProbeTest, InitRunsOnceInTheParentAtStartAndAtEachRestart) {
    start();
    std::string parent = std::to_string(httpd.pid());
    EXPECT_EQ(root.read_file("init.log"), "init " + parent + " 1\n");
    ASSERT_TRUE(httpd.restart()) << httpd.failure();
    EXPECT_EQ(root.read_file("init.log"), "init " + parent + " 1\ninit " + parent + " 1\n")
        << "the restart loaded the module afresh from its file";
    EXPECT_EQ(*exchange("GET / HTTP/1.0\r\n\r\n").header("Server"), "Apache/1.3.42 Probe/1.0")
        << "the restart's init added its component once";
}

TEST_F(ProbeTest, FixupsResultsDecideTheAnswer) {
    start();
    const struct {
        const char *probe;
        int status;
        const char *body;  // null: the server's own page
    } cases[] = {
        {"status 403", 403, "probe page 403"}, {"status 404", 404, "probe page 404"},
        {"status 503", 503, "probe page 503"}, {"status 1", 500, nullptr},
        {"status 42", 500, nullptr},           {"status 700", 500, nullptr},
    };
    for (const auto &c : cases) {
        HttpResponse response =
            exchange(std::string("GET / HTTP/1.0\r\nX-Probe: ") + c.probe + "\r\n\r\n");
        EXPECT_EQ(response.status, c.status) << c.probe;
        if (c.body != nullptr) {
            EXPECT_EQ(response.body, c.body) << c.probe;
        } else {
            EXPECT_NE(response.body.find("500 Internal Server Error"), std::string::npos)
                << c.probe;
        }
    }
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\nX-Probe: none\r\n\r\n").status, 200)
        << "DECLINED goes on";
}

TEST_F(ProbeTest, ABodyPushedBackAsInputReachesTheHandlerUnchanged) {
    start();
    std::string body;
    for (int i = 0; i < 20000; ++i) body += static_cast<char>(i * 7 % 256);
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    // The capture and a second request in one write: what the server read
    // ahead of the pushed input must still be there afterwards.
    ASSERT_TRUE(http.send(capture_request(body, "keep-alive") +
                          "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"));
    auto echoed = http.read_response();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(echoed->body.size(), body.size());
    EXPECT_TRUE(echoed->body == body) << "the echoed body differs";
    EXPECT_EQ(*echoed->header("X-Echo-Args"), "k=v");
    auto next = http.read_response();
    ASSERT_TRUE(next) << "the pipelined request after the pushed input";
    EXPECT_EQ(next->body, "<p>index</p>\n");
    ASSERT_TRUE(http.send(capture_request("again", "close")));
    auto again = http.read_response();
    ASSERT_TRUE(again) << "a later request on the kept-alive connection";
    EXPECT_EQ(again->body, "again");
}

TEST_F(ProbeTest, AChunkedBodyIsRefusedUnderRequestChunkedError) {
    start();
    HttpResponse response = exchange(
        "POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: chunked\r\nTransfer-Encoding: chunked\r\n"
        "\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(response.status, 411);
    HttpResponse counted =
        exchange("POST /echo HTTP/1.0\r\nX-Probe: chunked\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(counted.status, 200) << "a counted body is accepted";
    EXPECT_EQ(counted.body, "abc");
}

TEST_F(ProbeTest, AStallDuringTheModulesReadEndsTheRequestAndNamesItsTimeOut) {
    start("Timeout 1\n");
    HttpConnection stalled;
    ASSERT_TRUE(stalled.connect(port));
    ASSERT_TRUE(
        stalled.send("POST /echo HTTP/1.0\r\nX-Probe: capture\r\n"
                     "Content-Length: 1000\r\n\r\nhundred.."));
    auto response = stalled.read_response(false, std::chrono::seconds(10));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 408);
    EXPECT_NE(root.read_file("logs/error_log").find("probe capture timed out for 127.0.0.1"),
              std::string::npos)
        << root.read_file("logs/error_log");
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(ProbeTest, TheHandlerSeesTheQueryStringAsTheFixupsLeftIt) {
    start();
    HttpResponse response = exchange("GET /echo?orig=1 HTTP/1.0\r\nX-Probe: args\r\n\r\n");
    ASSERT_NE(response.header("X-Echo-Args"), nullptr);
    EXPECT_EQ(*response.header("X-Echo-Args"), "probe=1");
}

TEST_F(ProbeTest, AHeaderAModuleSetsStaysOneHeader) {
    start();
    HttpResponse response = exchange("GET / HTTP/1.0\r\nX-Probe: split\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Injected"), nullptr);
    ASSERT_NE(response.header("X-Split"), nullptr);
    EXPECT_EQ(*response.header("X-Split"), "a  Injected: yes");
}

TEST_F(ProbeTest, HeadersAreWalkedInTheClientsOrder) {
    start();
    HttpResponse response = exchange(
        "GET / HTTP/1.0\r\nZeta: 1\r\nX-Probe: headers\r\nalpha: two words\r\n"
        "Folded: a\r\n b\r\nZeta: 3\r\n\r\n");
    EXPECT_EQ(response.body, "Zeta=1;X-Probe=headers;alpha=two words;Folded=a b;Zeta=3;");
}

TEST_F(ProbeTest, LinkedModulesAreFoundByRecordName) {
    const struct {
        const char *name;
        std::string modules;
        const char *answer;
    } cases[] = {
        {"not loaded", "", "mod_ssl.c not linked"},
        {"loaded", std::string("LoadModule ssl_module ") + ssl_probe_module_path() + "\n",
         "mod_ssl.c linked"},
        {"loaded, then cleared and only the probe added",
         std::string("LoadModule ssl_module ") + ssl_probe_module_path() +
             "\nClearModuleList\nAddModule probe_module.cc\n",
         "mod_ssl.c not linked"},
        {"cleared and added back",
         std::string("LoadModule ssl_module ") + ssl_probe_module_path() +
             "\nClearModuleList\nAddModule mod_ssl.c probe_module.cc\n",
         "mod_ssl.c linked"},
    };
    for (const auto &c : cases) {
        start(c.modules);
        EXPECT_EQ(exchange("GET / HTTP/1.0\r\nX-Probe: linked\r\n\r\n").body, c.answer) << c.name;
        httpd.stop();
    }
}

TEST_F(ProbeTest, RemoteHostAndServerNameFollowTheSettings) {
    const struct {
        const char *settings;
        const char *answer;
    } cases[] = {
        {"", "127.0.0.1 probe.test"},
        {"UseCanonicalName Off\n", "127.0.0.1 client.name"},
        {"HostnameLookups Off\nUseCanonicalName On\n", "127.0.0.1 probe.test"},
        {"HostnameLookups On\n", "localhost probe.test"},
    };
    for (const auto &c : cases) {
        start(c.settings);
        HttpResponse response = exchange(
            "GET / HTTP/1.1\r\nHost: Client.Name:8080\r\nX-Probe: host\r\nConnection: close"
            "\r\n\r\n");
        EXPECT_EQ(response.body, c.answer) << c.settings;
        httpd.stop();
    }
}

TEST_F(ProbeTest, ChildrenRunAsTheConfiguredUserAndStopWithTheServer) {
    start("User nobody\n");
    HttpResponse response = exchange("GET / HTTP/1.0\r\nX-Probe: process\r\n\r\n");
    std::istringstream words(response.body);
    long child = 0, uid = -1;
    ASSERT_TRUE(words >> child >> uid) << response.body;
    EXPECT_EQ(uid, 65534) << "nobody";
    EXPECT_NE(child, httpd.pid()) << "a child serves, not the parent";
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "it can read the files";
    EXPECT_EQ(httpd.stop(), 0) << "SIGTERM stops the server cleanly";
    EXPECT_NE(::kill(static_cast<pid_t>(child), 0), 0) << "the child is gone too";
    EXPECT_EQ(root.read_file("logs/httpd.pid"), "") << "the pid file is removed";
}

TEST_F(ProbeTest, AChildThatDiesIsReplacedAndTheServerGoesOn) {
    start("StartServers 1\n");
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(http.send("GET / HTTP/1.0\r\nX-Probe: crash\r\n\r\n"));
    EXPECT_FALSE(http.read_response()) << "the dying child answers nothing";
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "its replacement serves";
    EXPECT_NE(root.read_file("logs/error_log").find("exit signal Segmentation fault (11)"),
              std::string::npos);
}

}  // namespace
}  // namespace veldgard::test
