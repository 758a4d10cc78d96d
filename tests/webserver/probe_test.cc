// What a module meets in the server: its init hook, its fixups results, the
// body it reads and hands back, and the server facts it asks for.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace veldgard::test {
namespace {

using ProbeTest = ServerTest;

std::string capture_request(const std::string &body, const std::string &connection,
                            const std::string &probe = "capture") {
    return "POST /echo?k=v HTTP/1.1\r\nHost: probe.test\r\nX-Probe: " + probe +
           "\r\nConnection: " + connection + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// The probe's capture files, which only their request pools' clean-ups
// remove.
int capture_files(const ServerRoot &root) {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(root.path())) {
        if (entry.path().filename().string().rfind("capture-", 0) == 0)
            ++count;
    }
    return count;
}

// Waits, a bounded time, until done() holds.
template <typename Condition>
bool eventually(Condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// As in Apache 1.3, the configuration is read twice at start, the modules
// loaded afresh the second time, and once at each restart.
TEST_F(ProbeTest, InitRunsTwiceAtStartAndOnceAtEachRestartInTheParent) {
    start();
    const std::string init = "init " + std::to_string(httpd.pid()) + " 1\n";
    EXPECT_EQ(root.read_file("init.log"), init + init);
    ASSERT_TRUE(httpd.restart()) << httpd.failure();
    EXPECT_EQ(root.read_file("init.log"), init + init + init)
        << "the restart loaded the module afresh from its file";
    EXPECT_EQ(*exchange("GET / HTTP/1.0\r\n\r\n").header("Server"), "Apache/1.3.42 Probe/1.0")
        << "the restart's init added its component once";
}

TEST_F(ProbeTest, FixupsResultsDecideTheAnswer) {
    start();
    // A value that is no HTTP status goes out as 500, and so does the custom
    // response set for it, which is 500's.
    const struct {
        const char *probe;
        int status;
        const char *body;
    } cases[] = {
        {"status 403", 403, "probe page 403"}, {"status 404", 404, "probe page 404"},
        {"status 503", 503, "probe page 503"}, {"status 1", 500, "probe page 1"},
        {"status 42", 500, "probe page 42"},   {"status 700", 500, "probe page 700"},
    };
    for (const auto &c : cases) {
        HttpResponse response =
            exchange(std::string("GET / HTTP/1.0\r\nX-Probe: ") + c.probe + "\r\n\r\n");
        EXPECT_EQ(response.status, c.status) << c.probe;
        EXPECT_EQ(response.body, c.body) << c.probe;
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
    // The capture and a second request in one write: the pushed input is
    // the connection's from then on, so the second is never read.
    ASSERT_TRUE(http.send(capture_request(body, "keep-alive") +
                          "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"));
    auto echoed = http.read_response();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(echoed->body.size(), body.size());
    EXPECT_TRUE(echoed->body == body) << "the echoed body differs";
    EXPECT_EQ(*echoed->header("X-Echo-Args"), "k=v");
    EXPECT_TRUE(http.closed_by_server()) << "the pipelined request after the pushed input";
    EXPECT_EQ(exchange(capture_request("again", "close")).body, "again")
        << "a capture on a new connection";
}

// As in Apache 1.3: after a module pushed another input, the connection
// reads its next request from there, so it ends where that input ends,
// unless a clean-up of the request's pool, which runs before the next
// request is read, gives the input back; keepalive -1 closes it after the
// answer, and says so.
TEST_F(ProbeTest, AfterAHandBackTheConnectionReadsThePushedInputUntilItEnds) {
    start();
    enum class Then { closes, ends_unanswered, serves_the_next };
    const struct {
        const char *name;
        std::string request;
        const char *connection;  // the answer's Connection header
        Then then;
    } cases[] = {
        {"captured and marked to close", capture_request("body", "keep-alive", "capture-and-close"),
         "close", Then::closes},
        {"captured", capture_request("body", "keep-alive"), "Keep-Alive", Then::ends_unanswered},
        {"captured, the input given back by a clean-up of the request's pool",
         capture_request("body", "keep-alive", "capture-and-give-back"), "Keep-Alive",
         Then::serves_the_next},
        {"GET only", "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n", "Keep-Alive",
         Then::serves_the_next},
    };
    for (const auto &c : cases) {
        HttpConnection http;
        ASSERT_TRUE(http.connect(port));
        ASSERT_TRUE(http.send(c.request));
        auto answer = http.read_response();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, 200) << c.name;
        ASSERT_NE(answer->header("Connection"), nullptr) << c.name;
        EXPECT_EQ(*answer->header("Connection"), c.connection) << c.name;
        if (c.then == Then::closes) {
            EXPECT_TRUE(http.closed_by_server()) << c.name;
            continue;
        }
        http.send("GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n");
        if (c.then == Then::ends_unanswered) {
            EXPECT_TRUE(http.closed_by_server()) << c.name << ": the next request was answered";
            continue;
        }
        auto next = http.read_response();
        ASSERT_TRUE(next) << c.name;
        EXPECT_EQ(next->body, "<p>index</p>\n") << c.name;
        EXPECT_EQ(*next->header("Connection"), "Keep-Alive") << c.name;
    }
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "new connections are served";
}

int connection_headers(const HttpResponse &response) {
    int count = 0;
    for (const auto &header : response.headers) count += header.first == "Connection";
    return count;
}

// As the real server decides (each row seen there with the probe loaded):
// an error answer decides twice, first on the request's headers, which
// turns a module's keepalive -1 into 0 and, when the connection is kept,
// reads the rest of the body away; then on err_headers_out alone, which
// keeps an HTTP/1.1 client's connection unless they say "Connection: close"
// and reads what is unread of the body as the next request. An error page
// without a length ends an HTTP/1.0 client's connection, as does any answer
// whose headers say "Connection: close".
TEST_F(ProbeTest, AfterAnAnswerTheConnectionIsKeptOrClosedAsTheRealServerDecides) {
    start();
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string next = "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n";
    auto post_of = [&](const char *probe) {
        return std::string("POST /index.html HTTP/1.1\r\nHost: a\r\nX-Probe: ") + probe +
               "\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled +
               next;
    };
    const struct {
        const char *name;
        std::string requests;
        std::vector<int> statuses;  // of the answers that come
        bool closes;
    } cases[] = {
        {"marked to close before a 403: the unread body is the next request",
         post_of("drop 403"),
         {403, 404, 200},
         false},
        {"marked to close before a 403, saying so", post_of("drop-saying-close 403"), {403}, true},
        {"marked to close before a 403 to HTTP/1.0",
         "GET / HTTP/1.0\r\nConnection: keep-alive\r\nX-Probe: drop 403\r\n\r\n" + next,
         {403},
         true},
        {"a 403: the body is read away", post_of("status 403"), {403, 200}, false},
        {"a value that is no HTTP status, beside a length the server refuses: the unread body "
         "is the next request",
         "POST /index.html HTTP/1.1\r\nHost: a\r\nX-Probe: status 1\r\nContent-Length: 5x\r\n"
         "\r\n" +
             smuggled,
         {500, 404},
         false},
        {"an error page to HTTP/1.0",
         "GET /missing HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + next,
         {404},
         true},
        {"an answer whose headers say close",
         "GET /index.html HTTP/1.1\r\nHost: a\r\nX-Probe: say-close\r\n\r\n" + next,
         {200},
         true},
    };
    for (const auto &c : cases) {
        HttpConnection http;
        ASSERT_TRUE(http.connect(port));
        ASSERT_TRUE(http.send(c.requests));
        std::optional<HttpResponse> answer;
        for (int status : c.statuses) {
            answer = http.read_response();
            ASSERT_TRUE(answer) << c.name;
            EXPECT_EQ(answer->status, status) << c.name;
        }
        ASSERT_NE(answer->header("Connection"), nullptr) << c.name;
        EXPECT_EQ(connection_headers(*answer), 1) << c.name;
        if (c.closes) {
            EXPECT_EQ(*answer->header("Connection"), "close") << c.name;
            EXPECT_TRUE(http.closed_by_server()) << c.name;
        } else {
            EXPECT_EQ(*answer->header("Connection"), "Keep-Alive") << c.name;
        }
    }
}

// Each client announces more body than it sends, so its request is still
// in the capture when the server is told to stop; half of the captures are
// removed by a clean-up of the request's pool, half by one of the
// connection's.
TEST_F(ProbeTest, ChildrenToldToStopEndTheirRequestsAndRunTheirPoolsCleanUps) {
    const struct {
        const char *name;
        bool restart;
    } cases[] = {{"restart", true}, {"stop", false}};
    for (const auto &c : cases) {
        start("Timeout 60\nStartServers 20\n");
        std::vector<HttpConnection> clients(20);
        for (size_t i = 0; i < clients.size(); ++i) {
            ASSERT_TRUE(clients[i].connect(port));
            ASSERT_TRUE(clients[i].send(std::string("POST /echo HTTP/1.0\r\nX-Probe: ") +
                                        (i % 2 == 0 ? "capture" : "capture-for-connection") +
                                        "\r\nContent-Length: 1000\r\n\r\nthe first part"));
        }
        ASSERT_TRUE(eventually([&] { return capture_files(root) == 20; }))
            << c.name << ": " << capture_files(root) << " requests in the capture";
        if (c.restart) {
            ASSERT_TRUE(httpd.restart()) << httpd.failure();
        } else {
            EXPECT_EQ(httpd.stop(), 0);
        }
        EXPECT_EQ(capture_files(root), 0) << c.name << ": files left behind";
        EXPECT_TRUE(clients.front().closed_by_server()) << c.name;
        if (c.restart) {
            EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "after the restart";
        }
        httpd.stop();
    }
}

TEST_F(ProbeTest, AChildThatDoesNotStopInTimeIsKilled) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(http.send("GET / HTTP/1.0\r\nX-Probe: deaf\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return root.read_file("deaf.pid") != ""; }));
    pid_t child = static_cast<pid_t>(std::stol(root.read_file("deaf.pid")));
    EXPECT_EQ(httpd.stop(), 0) << "the server stops in a few seconds";
    EXPECT_NE(::kill(child, 0), 0) << "the child is gone";
    EXPECT_NE(
        root.read_file("logs/error_log")
            .find("child pid " + std::to_string(child) + " did not exit in time, sending SIGKILL"),
        std::string::npos)
        << root.read_file("logs/error_log");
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

// As in the real server, the headers stand sorted by name, a header's
// repeats are one header, and a folded line loses the blanks that end it.
TEST_F(ProbeTest, HeadersAreWalkedInTheOrderOfTheirNames) {
    start();
    HttpResponse response = exchange(
        "GET / HTTP/1.0\r\nZeta: 1\r\nX-Probe: headers\r\nalpha: two words\r\n"
        "Folded: a \t\r\n b \r\nZeta: 3\r\n\r\n");
    EXPECT_EQ(response.body, "alpha=two words;Folded=a b;X-Probe=headers;Zeta=1, 3;");
}

// The lines: r->hostname, then parsed_uri's scheme, hostinfo, user,
// password, hostname, port_str, path, query and fragment; as the real
// server with the probe loaded answers them.
TEST_F(ProbeTest, TheTargetsPartsAreAsTheRealServerParsesThem) {
    start();
    const struct {
        std::string target;
        const char *headers;
        std::string parts;
    } cases[] = {
        {"http://us:pw@Host.Name:8080/a/./b/%41?q=1#f", "",
         "Host.Name\nhttp\nus:pw@Host.Name:8080\nus\npw\nHost.Name\n8080\n/a/b/A\nq=1\nf\n"},
        {"http://xp_cmdshell@host/x", "",
         "host\nhttp\nxp_cmdshell@host\nxp_cmdshell\n-\nhost\n-\n/x\n-\n-\n"},
        {"http://" + std::string(90, 'A') + "/x", "",
         std::string(90, 'A') + "\nhttp\n" + std::string(90, 'A') + "\n-\n-\n" +
             std::string(90, 'A') + "\n-\n/x\n-\n-\n"},
        {"http://h?q", "", "h\nhttp\nh\n-\n-\nh\n-\n-\nq\n-\n"},
        {"ftp://h/x", "", "-\nftp\nh\n-\n-\nh\n-\n/x\n-\n-\n"},
        {"/a%41/../b?x#y", "", "-\n-\n-\n-\n-\n-\n-\n/b\nx\ny\n"},
        {"/", "Host: Mixed.Case.:8080\r\n", "Mixed.Case\n-\n-\n-\n-\n-\n8080\n/\n-\n-\n"},
        {"/", "Host: A\r\nHost: b\r\n", "A, b\n-\n-\n-\n-\n-\n-\n/\n-\n-\n"},
    };
    for (const auto &c : cases) {
        HttpResponse response = exchange("GET " + c.target + " HTTP/1.0\r\nX-Probe: uri-parts\r\n" +
                                         c.headers + "\r\n");
        EXPECT_EQ(response.status, 403) << c.target;
        EXPECT_EQ(response.body, c.parts) << c.target;
    }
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
        {"UseCanonicalName Off\n", "127.0.0.1 Client.Name"},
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
