// HTTP as clients meet it: static files, the echo handler, bodies, keep-alive,
// malformed and slow requests.
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "server_fixture.h"

namespace veldgard::test {
namespace {

using ProtocolTest = ServerTest;

std::string post(const std::string &path, const std::string &body,
                 const std::string &headers = "") {
    return "POST " + path + " HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           headers + "\r\n" + body;
}

TEST_F(ProtocolTest, StaticFileComesWithTheServerHeaderAndItsComponents) {
    start();
    HttpResponse response = exchange("GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<p>index</p>\n");
    ASSERT_NE(response.header("Server"), nullptr);
    EXPECT_EQ(*response.header("Server"), "Apache/1.3.42 Probe/1.0");
    ASSERT_NE(response.header("Content-Type"), nullptr);
    EXPECT_EQ(*response.header("Content-Type"), "text/html");

    HttpResponse directory = exchange("GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(directory.body, "<p>index</p>\n") << "a directory serves its index.html";
    EXPECT_EQ(exchange("GET /missing.html HTTP/1.0\r\n\r\n").status, 404);
    ASSERT_EQ(mkfifo(root.file("htdocs/fifo").c_str(), 0644), 0);
    EXPECT_EQ(exchange("GET /fifo HTTP/1.0\r\n\r\n").status, 404)
        << "a fifo is not a file to serve, nor to wait for";
    HttpResponse refused = exchange("POST /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(refused.status, 405);
    ASSERT_NE(refused.header("Allow"), nullptr);
    EXPECT_EQ(*refused.header("Allow"), "GET, HEAD");
}

TEST_F(ProtocolTest, MalformedRequestsGetTheirStatusAndTheServerKeepsServing) {
    using namespace std::string_literals;
    start();
    const struct {
        const char *name;
        std::string request;
        int status;
    } cases[] = {
        {"request line without protocol", "GARBAGE\r\n\r\n", 400},
        {"bad method", "G(E)T / HTTP/1.0\r\n\r\n", 400},
        {"bad protocol", "GET / HTTQ/1.0\r\n\r\n", 400},
        {"unsupported version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.0\r\nNoColonHere\r\n\r\n", 400},
        {"header name followed by a blank", "GET / HTTP/1.0\r\nX-A : b\r\n\r\n", 400},
        {"NUL in a header", "GET / HTTP/1.0\r\nX-A: a\t\0/etc/passwd\r\n\r\n"s, 400},
        {"NUL in the request line", "GET / HTTP/1.0\0x\r\n\r\n"s, 400},
        {"oversized header", "GET / HTTP/1.0\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
         400},
        {"oversized request line", "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n", 414},
        {"too many headers",
         "GET / HTTP/1.0\r\n" +
             [] {
                 std::string many;
                 for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
                 return many;
             }() +
             "\r\n",
         400},
        {"bad Content-Length", "POST /echo HTTP/1.0\r\nContent-Length: 12x\r\n\r\n", 400},
        {"unknown Transfer-Encoding", "POST /echo HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n",
         501},
        {"bad chunk size",
         "POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: dechunk\r\nTransfer-Encoding: chunked\r\n\r\n"
         "zz\r\nabc\r\n0\r\n\r\n",
         400},
        {"chunk without a size",
         "POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: dechunk\r\nTransfer-Encoding: chunked\r\n\r\n"
         "\r\nabc\r\n0\r\n\r\n",
         400},
        {"chunk size with a 0x prefix",
         "POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: dechunk\r\nTransfer-Encoding: chunked\r\n\r\n"
         "0x3\r\nabc\r\n0\r\n\r\n",
         400},
        {"two Transfer-Encodings, merged into no known coding",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
         "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         501},
        {"two Hosts with ports", "GET / HTTP/1.1\r\nHost: a:80\r\nHost: b:80\r\n\r\n", 400},
        {"Host with two dots in a row", "GET / HTTP/1.1\r\nHost: a..b\r\n\r\n", 400},
        {"Host with a slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
        {"Host with an empty port", "GET / HTTP/1.1\r\nHost: a:\r\n\r\n", 400},
        {"Host with port 0", "GET / HTTP/1.1\r\nHost: a:0\r\n\r\n", 400},
        {"absolute target with a port that is no number",
         "GET http://a:8x/index.html HTTP/1.0\r\n\r\n", 400},
        {"absolute target with a backslash in the host",
         "GET http://a\\b/index.html HTTP/1.0\r\n\r\n", 400},
        {"HTTP/1.1 absolute target without Host", "GET http://a/index.html HTTP/1.1\r\n\r\n", 400},
        {"stray percent", "GET /a%zz HTTP/1.0\r\n\r\n", 400},
        {"percent at the end", "GET /a% HTTP/1.0\r\n\r\n", 400},
        {"escaped slash", "GET /a%2fb HTTP/1.0\r\n\r\n", 404},
        {"escaped NUL", "GET /a%00b HTTP/1.0\r\n\r\n", 404},
        {"parent of the root", "GET /../index.html HTTP/1.0\r\n\r\n", 400},
        {"parent past the root", "GET /a/../../index.html HTTP/1.0\r\n\r\n", 400},
        {"relative path", "GET index.html HTTP/1.0\r\n\r\n", 400},
        {"method not allowed on files", "DELETE /index.html HTTP/1.0\r\n\r\n", 405},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exchange(c.request).status, c.status) << c.name;
        EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200)
            << "still serving after " << c.name;
    }
}

TEST_F(ProtocolTest, TheClientsBytesAreEscapedInTheErrorLog) {
    start();
    EXPECT_EQ(exchange("G\x01T /\r\x7f HTTP/1.0\r\n\r\n").status, 400);
    EXPECT_EQ(exchange("GET /a%0a[forged] HTTP/1.0\r\n\r\n").status, 404);
    std::string log = root.read_file("logs/error_log");
    EXPECT_NE(log.find("] Invalid method in request: G\\x01T /\\x0d\\x7f HTTP/1.0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("htdocs/a\\x0a[forged]\n"), std::string::npos)
        << "a decoded path is escaped too: " << log;
}

TEST_F(ProtocolTest, ABodyThatCannotBeReadIsLoggedOnceThoughSetUpTwice) {
    start();
    EXPECT_EQ(exchange("POST /echo HTTP/1.0\r\nContent-Length: 12x\r\n\r\n").status, 400);
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200);
    std::string log = root.read_file("logs/error_log");
    size_t first = log.find("] Invalid Content-Length 12x\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("] Invalid Content-Length 12x\n", first + 1), std::string::npos) << log;
}

TEST_F(ProtocolTest, HooksSeeThePathDecodedAndNormalisedAndTheQueryAsSent) {
    start();
    const struct {
        const char *target;
        const char *seen;
    } cases[] = {
        {"/plain", "/plain -"},   {"/a/./b/../c?x=%41&y", "/a/c x=%41&y"},
        {"/%41b%20c", "/Ab c -"}, {"/a/b/..", "/a/ -"},
        {"/a/.", "/a/ -"},        {"/a/b/c/../../d", "/a/d -"},
        {"/dir/?", "/dir/ "},     {"http://other.host/abs?q", "/abs q"},
    };
    for (const auto &c : cases) {
        HttpResponse response =
            exchange(std::string("GET ") + c.target + " HTTP/1.0\r\nX-Probe: uri\r\n\r\n");
        EXPECT_EQ(response.status, 403) << c.target;
        EXPECT_EQ(response.body, c.seen) << c.target;
    }
}

// As in the real server, an absolute target names its host, and the path is
// served from the local tree whatever the host; a target that does not begin
// with "scheme://" is a path.
TEST_F(ProtocolTest, AbsoluteTargetsAreServedFromTheLocalTree) {
    start();
    const std::string targets[] = {
        "http://cmd.exe/index.html",
        "http://xp_cmdshell@host/index.html",
        "http://user:password@host:8080/index.html",
        "http://" + std::string(90, 'A') + "/index.html",
        "HTTP://Host/index.html",
        "http://host",
        "http://host?q",
        "http://host:/index.html",
        "http://host:99999/index.html",
        "http:///index.html",
        "http://host.example./index.html",
        "ftp://host/index.html",
        "/index.html#fragment",
    };
    for (const std::string &target : targets) {
        HttpResponse response = exchange("GET " + target + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(response.status, 200) << target;
        EXPECT_EQ(response.body, "<p>index</p>\n") << target;
    }
}

// As in the real server, the repeats of a header are one header, their
// values joined by ", " in the order they came, under the last spelling.
TEST_F(ProtocolTest, RepeatedHeadersAreOneHeaderWithTheirValuesJoined) {
    start();
    const std::string a(3000, 'a'), b(3000, 'b');
    const struct {
        const char *name;
        std::string headers;
        std::string seen;
    } cases[] = {
        {"two of 3,000 bytes", "X-A: " + a + "\r\nX-A: " + b + "\r\n",
         "X-A=" + a + ", " + b + ";X-Probe=headers;"},
        {"the last spelling names it", "x-a: 1\r\nX-Y: y\r\nX-A: 2\r\n",
         "X-A=1, 2;X-Probe=headers;X-Y=y;"},
        {"empty values", "X-E:\r\nX-E:\r\nX-E: e\r\n", "X-E=, , e;X-Probe=headers;"},
        {"Host", "Host: a\r\nHost: b\r\n", "Host=a, b;X-Probe=headers;"},
        {"Connection", "Connection: close\r\nConnection: x\r\n",
         "Connection=close, x;X-Probe=headers;"},
    };
    for (const auto &c : cases) {
        HttpResponse response =
            exchange("GET / HTTP/1.0\r\nX-Probe: headers\r\n" + c.headers + "\r\n");
        EXPECT_EQ(response.status, 403) << c.name;
        EXPECT_EQ(response.body, c.seen) << c.name;
    }
}

TEST_F(ProtocolTest, EchoReturnsTheBodyByteForByteWithTheQueryString) {
    start();
    std::string body("bin\0ary\r\n%41+%2F", 16);
    HttpResponse response = exchange(post("/echo?a=%41&b", body));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, body);
    ASSERT_NE(response.header("X-Echo-Args"), nullptr);
    EXPECT_EQ(*response.header("X-Echo-Args"), "a=%41&b");
    EXPECT_EQ(exchange("GET /echo HTTP/1.0\r\n\r\n").header("X-Echo-Args"), nullptr)
        << "no query string, no header";
    HttpResponse split = exchange("GET /echo?a\rInjected:%20yes HTTP/1.0\r\n\r\n");
    EXPECT_EQ(split.status, 400) << "a CR in the query splits the request line";
    EXPECT_EQ(split.header("Injected"), nullptr);
}

// The echo handler reads a body as the real server's mod_cgi does, so a
// chunked body is refused there; a module may still read it dechunked.
TEST_F(ProtocolTest, ChunkedBodiesAreDechunkedForAModuleAndRefusedByTheEcho) {
    start();
    const std::string chunked =
        "POST /echo HTTP/1.1\r\nHost: probe.test\r\nConnection: close\r\n"
        "Transfer-Encoding: chunked\r\n";
    const std::string chunks = "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nTrailer: x\r\n\r\n";
    HttpResponse dechunked = exchange(chunked + "X-Probe: dechunk\r\n\r\n" + chunks);
    EXPECT_EQ(dechunked.status, 200);
    EXPECT_EQ(dechunked.body, "hello, world");
    EXPECT_EQ(exchange(chunked + "\r\n" + chunks).status, 411);
    EXPECT_NE(
        root.read_file("logs/error_log").find("] chunked Transfer-Encoding forbidden: /echo\n"),
        std::string::npos)
        << root.read_file("logs/error_log");
}

// Content-Length as the real server reads it; the body "abcdefg" follows
// each request.
TEST_F(ProtocolTest, TheBodysLengthIsReadAsTheRealServerReadsIt) {
    start();
    const struct {
        const char *name;
        const char *length_headers;
        int status;
        const char *echoed;
    } cases[] = {
        {"a sign", "Content-Length: +7\r\n", 200, "abcdefg"},
        {"leading blanks", "Content-Length: \t 7\r\n", 200, "abcdefg"},
        {"leading zeros", "Content-Length: 007\r\n", 200, "abcdefg"},
        {"trailing blanks", "Content-Length: 7 \t\r\n", 200, "abcdefg"},
        {"empty: no body", "Content-Length:\r\n", 200, ""},
        {"blanks only: no body", "Content-Length:   \r\n", 200, ""},
        {"minus zero", "Content-Length: -0\r\n", 200, ""},
        {"trailing junk", "Content-Length: 7x\r\n", 400, nullptr},
        {"negative", "Content-Length: -1\r\n", 400, nullptr},
        {"hexadecimal", "Content-Length: 0x7\r\n", 400, nullptr},
        {"beyond a long", "Content-Length: 99999999999999999999\r\n", 400, nullptr},
        {"two, the same", "Content-Length: 7\r\nContent-Length: 7\r\n", 400, nullptr},
        {"two, different", "Content-Length: 3\r\nContent-Length: 5\r\n", 400, nullptr},
        {"two, both empty", "Content-Length:\r\nContent-Length:\r\n", 400, nullptr},
    };
    for (const auto &c : cases) {
        HttpResponse response =
            exchange(std::string("POST /echo HTTP/1.0\r\n") + c.length_headers + "\r\nabcdefg");
        EXPECT_EQ(response.status, c.status) << c.name;
        if (c.echoed != nullptr) {
            EXPECT_EQ(response.body, c.echoed) << c.name;
        }
    }
}

// Bodies around the sizes at which the server reads straight into the
// reader's memory instead of through its buffer, counted (to the echo) and
// chunked (to a module that reads them dechunked), each followed in the same
// write by the next request on the connection.
TEST_F(ProtocolTest, LargeBodiesAreEchoedWholeAndTheNextRequestFollows) {
    start();
    struct Case {
        size_t size;
        size_t chunk;  // 0: sent with Content-Length
    };
    const Case cases[] = {{8191, 0},   {8192, 0},  {8193, 0},     {65535, 0},     {65537, 0},
                          {300000, 0}, {70000, 7}, {70000, 9000}, {70000, 70000}, {300000, 100000}};
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    for (const Case &c : cases) {
        std::string body(c.size, '\0');
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
        std::string request = "POST /echo HTTP/1.1\r\nHost: a\r\n";
        if (c.chunk == 0) {
            request += "Content-Length: " + std::to_string(c.size) + "\r\n\r\n" + body;
        } else {
            request += "X-Probe: dechunk\r\nTransfer-Encoding: chunked\r\n\r\n";
            for (size_t at = 0; at < body.size(); at += c.chunk) {
                std::string piece = body.substr(at, c.chunk);
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                request += size + piece + "\r\n";
            }
            request += "0\r\n\r\n";
        }
        ASSERT_TRUE(http.send(request + "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"));
        auto echoed = http.read_response();
        ASSERT_TRUE(echoed) << c.size << " in chunks of " << c.chunk;
        EXPECT_TRUE(echoed->body == body) << c.size << " in chunks of " << c.chunk;
        auto next = http.read_response();
        ASSERT_TRUE(next) << c.size << " in chunks of " << c.chunk;
        EXPECT_EQ(next->body, "<p>index</p>\n") << c.size << " in chunks of " << c.chunk;
    }
}

// As in the real server, the length of a body framed both ways is dropped:
// the body is read by its chunks, and the next request follows it.
TEST_F(ProtocolTest, ABodyFramedBothWaysIsReadByItsChunks) {
    start();
    const std::string framed_both_ways =
        "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n"
        "Transfer-Encoding: chunked\r\n";
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(http.send(framed_both_ways + "X-Probe: dechunk\r\n\r\n5\r\nhello\r\n0\r\n\r\n" +
                          "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"));
    auto dechunked = http.read_response();
    ASSERT_TRUE(dechunked);
    EXPECT_EQ(dechunked->body, "hello");
    auto next = http.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "<p>index</p>\n");

    HttpResponse headers =
        exchange(framed_both_ways + "X-Probe: headers\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(headers.body, "Host=a;Transfer-Encoding=chunked;X-Probe=headers;")
        << "no Content-Length for the modules";
    HttpResponse echoed = exchange(framed_both_ways + "\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(echoed.status, 411) << "the echo reads as mod_cgi does";
}

TEST_F(ProtocolTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(http.send(post("/echo", "first", "Connection: keep-alive\r\n")));
    auto first = http.read_response();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "first");
    ASSERT_NE(first->header("Connection"), nullptr);
    EXPECT_EQ(*first->header("Connection"), "Keep-Alive");
    // Two requests in one write: the second must not be lost with the first.
    ASSERT_TRUE(
        http.send("GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /index.html HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    for (const char *which : {"second", "third"}) {
        auto next = http.read_response();
        ASSERT_TRUE(next) << which;
        EXPECT_EQ(next->body, "<p>index</p>\n") << which;
    }
    EXPECT_TRUE(http.closed_by_server()) << "Connection: close ends it";

    HttpConnection plain;
    ASSERT_TRUE(plain.connect(port));
    ASSERT_TRUE(plain.send("GET / HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(plain.read_response());
    EXPECT_TRUE(plain.closed_by_server()) << "HTTP/1.0 without keep-alive";
}

// Whether text is one whole answer: its head and all the body it announces.
bool whole_answer(const std::string &text) {
    size_t head_end = text.find("\r\n\r\n");
    size_t length = text.find("\r\nContent-Length: ");
    if (head_end == std::string::npos || length == std::string::npos || length > head_end)
        return false;
    size_t body = std::stoul(text.substr(length + 18));
    return text.size() == head_end + 4 + body;
}

// An answer written in pieces waits in the server's socket for the client's
// delayed acknowledgement of the piece before it: a kept-alive client would
// then wait tens of milliseconds for every answer.
TEST_F(ProtocolTest, EachAnswerLeavesTheServerInOnePiece) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    const char *requests[] = {
        "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n",
        "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello",
        "GET /missing HTTP/1.1\r\nHost: a\r\n\r\n",
    };
    for (int round = 0; round < 4; ++round) {
        for (const char *request : requests) {
            ASSERT_TRUE(http.send(request));
            std::string answer = http.read_some();
            EXPECT_TRUE(whole_answer(answer)) << request << "got:\n" << answer;
        }
    }
}

TEST_F(ProtocolTest, AnUnreadBodyIsSkippedBeforeTheNextRequest) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(
        http.send("POST /index.html HTTP/1.1\r\nHost: a\r\nContent-Length: 9\r\n\r\n"
                  "123456789GET /x HTTP/1.1\r\nHost: a\r\n\r\n"));
    auto refused = http.read_response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    auto next = http.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 404) << "the body's bytes were not taken for a request";
}

TEST_F(ProtocolTest, LimitRequestBodyRefusesLargerBodies) {
    start("LimitRequestBody 10\n");
    EXPECT_EQ(exchange(post("/echo", "0123456789")).status, 200) << "at the limit";
    EXPECT_EQ(exchange(post("/echo", "0123456789A")).status, 413) << "announced over the limit";
    HttpResponse chunked = exchange(
        "POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: dechunk\r\nTransfer-Encoding: chunked\r\n\r\n"
        "6\r\n012345\r\n6\r\n678901\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status, 400) << "the module's reading of chunks over the limit fails";
    EXPECT_NE(root.read_file("logs/error_log")
                  .find("] Chunked request body is larger than the configured limit of 10\n"),
              std::string::npos)
        << root.read_file("logs/error_log");

    // The refusal must reach a client still sending a large body, not be
    // lost when the connection closes with that body unread.
    for (int attempt = 0; attempt < 3; ++attempt) {
        HttpConnection http;
        ASSERT_TRUE(http.connect(port));
        http.send(post("/echo", std::string(8 << 20, 'x')));
        auto refused = http.read_response();
        ASSERT_TRUE(refused) << "attempt " << attempt;
        EXPECT_EQ(refused->status, 413) << "attempt " << attempt;
    }
}

TEST_F(ProtocolTest, AClientThatStallsMidBodyGetsATimeOutAndTheServerGoesOn) {
    start("Timeout 1\n");
    HttpConnection stalled;
    ASSERT_TRUE(stalled.connect(port));
    ASSERT_TRUE(stalled.send("POST /echo HTTP/1.0\r\nContent-Length: 100\r\n\r\nonly ten.."));
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "others are served meanwhile";
    auto response = stalled.read_response(false, std::chrono::seconds(10));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 408);
    EXPECT_TRUE(stalled.closed_by_server());

    for (const char *sent : {"GET / HTTP/1.0\r\nHost: a\r\n", "GET / HT"}) {
        HttpConnection silent;
        ASSERT_TRUE(silent.connect(port));
        ASSERT_TRUE(silent.send(sent));
        auto partial = silent.read_response(false, std::chrono::seconds(10));
        ASSERT_TRUE(partial) << "a stall in the request is answered too: " << sent;
        EXPECT_EQ(partial->status, 408) << sent;
        EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200);
    }
}

// A request cut short in its head or in its chunks is a bad request; a
// counted body cut short ends, as in the real server, where the input ends,
// and the handler gets what came.
TEST_F(ProtocolTest, AClientThatStopsSendingMidRequestIsAnsweredAsTheRealServerAnswers) {
    start();
    const struct {
        const char *name;
        const char *sent;
        int status;
        const char *body;  // null: not checked
    } cases[] = {
        {"mid-request-line", "GET / HT", 400, nullptr},
        {"mid-headers", "GET / HTTP/1.0\r\nX-A: b\r\n", 400, nullptr},
        {"mid-body", "POST /echo HTTP/1.0\r\nContent-Length: 100\r\n\r\nabc", 200, "abc"},
        {"mid-chunk",
         "POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: dechunk\r\nTransfer-Encoding: chunked\r\n"
         "\r\n10\r\nabc",
         400, nullptr},
    };
    for (const auto &c : cases) {
        HttpConnection http;
        ASSERT_TRUE(http.connect(port));
        ASSERT_TRUE(http.send(c.sent));
        http.shutdown_send();
        auto response = http.read_response();
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name;
        if (c.body != nullptr) {
            EXPECT_EQ(response->body, c.body) << c.name;
        }
        EXPECT_TRUE(http.closed_by_server()) << c.name;
        EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200) << "after " << c.name;
    }
}

TEST_F(ProtocolTest, HeadersSentAByteAtATimeMustStillComeWithinTheTimeout) {
    start("Timeout 1\n");
    HttpConnection slow;
    ASSERT_TRUE(slow.connect(port));
    slow.send("GET / HTTP/1.0\r\nX-Slow: ");
    // Each byte comes well within the Timeout, all of them together not.
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        slow.send("a");
    }
    slow.send("\r\n\r\n");
    auto response = slow.read_response(false, std::chrono::seconds(10));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 408);
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(ProtocolTest, AnotherChildComesWhileAllAreBusy) {
    start("StartServers 1\nMaxClients 2\nTimeout 60\n");
    HttpConnection stalled;
    ASSERT_TRUE(stalled.connect(port));
    ASSERT_TRUE(stalled.send("GET / HTTP/1.0\r\n"));
    EXPECT_EQ(exchange("GET / HTTP/1.0\r\n\r\n").status, 200)
        << "served long before the stalled client's time-out";
}

// As in the real server, each ask for the body before a byte of it was read
// sends the interim answer: the probe asks twice, the echo once more.
TEST_F(ProtocolTest, ExpectContinueGetsAnInterimAnswerAtEachAskForTheBody) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.1\r\nHost: a\r\nX-Probe: setup-twice\r\n"
                  "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
    for (int ask = 0; ask < 3; ++ask) {
        auto interim = http.read_response();
        ASSERT_TRUE(interim) << ask;
        EXPECT_EQ(interim->status, 100) << ask;
    }
    ASSERT_TRUE(http.send("body"));
    auto final_answer = http.read_response();
    ASSERT_TRUE(final_answer);
    EXPECT_EQ(final_answer->status, 200);
    EXPECT_EQ(final_answer->body, "body");
}

// The real server's own flaw, which the stand-in shows as it is: the static
// handler drops a body it has no use for by marking the connection to
// close, rather than ask for it with the interim answer; the error answer
// that follows decides afresh and keeps the connection, and the body that
// the client then sends is read as the next request.
TEST_F(ProtocolTest, ABodyNeverAskedForIsTheNextRequestAfterAnErrorAnswer) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_TRUE(
        http.send("POST /index.html HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                  "Content-Length: " +
                  std::to_string(smuggled.size()) + "\r\n\r\n"));
    auto refused = http.read_response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    http.send(smuggled);
    auto next = http.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 404);
}

TEST_F(ProtocolTest, HeadSendsTheHeadersOnly) {
    start();
    HttpConnection http;
    ASSERT_TRUE(http.connect(port));
    ASSERT_TRUE(
        http.send("HEAD /index.html HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /index.html HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    auto head = http.read_response(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    ASSERT_NE(head->header("Content-Length"), nullptr);
    EXPECT_EQ(*head->header("Content-Length"), "13");
    auto get = http.read_response();
    ASSERT_TRUE(get);
    EXPECT_EQ(get->body, "<p>index</p>\n") << "nothing of a body followed the HEAD answer";
}

}  // namespace
}  // namespace veldgard::test
