// The connection of a request whose body the filter reads, as the client
// sees it: the handler reads exactly the body, what follows the body on the
// connection is answered in order, as it is with the module off, and a body
// refused unread ends the connection.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "filter_site.h"
#include "http_test.h"

namespace filter_test {
namespace {

// Nothing of the requests below hits this, but the capture reads every
// body that announces its length; no body beyond 3 MiB and two bytes passes.
const char body_words[] = R"(<CHECK ForbiddenWords>
Enabled 1
CheckPostArgs 1
Word cmd.exe
</CHECK>
<CHECK Longurl>
Enabled 1
MaxSizeUrl 1024
MaxSizeGet 2048
MaxSizePost 1048576
</CHECK>
)";

const char last[] = "Connection: close\r\n";
const char index_page[] = "<HTML>index</HTML>\n";

std::string form_of(size_t size) {
    std::string body = "a=";
    while (body.size() < size) {
        body += static_cast<char>('a' + body.size() % 26);
    }
    return body.substr(0, size);
}

class Connection : public EachServer {
   protected:
    AnswersOffAndOn off_and_on(const std::string &bytes) const {
        return answers_off_and_on(this->options(body_words), bytes);
    }
};
INSTANTIATE_FOR_EACH_SERVER(Connection);

TEST_P(Connection, RequestsBehindABodyAreAnsweredInOrder) {
    for (size_t size : {3, 100, 5000, 20000}) {
        SCOPED_TRACE(size);
        const std::string body = form_of(size);
        const std::string bytes = post11("/echo", body) + get11("/index.html?n=1") +
                                  get11("/index.html?n=2") + get11("/index.html?n=3", last);
        auto [off, on] = off_and_on(bytes);
        ASSERT_EQ(on.size(), 4u);
        EXPECT_EQ(on[0].status, 200);
        EXPECT_EQ(on[0].body, body) << "the handler reads the body, and nothing beyond it";
        for (size_t i = 1; i < on.size(); ++i) {
            EXPECT_EQ(on[i].status, 200);
            EXPECT_EQ(on[i].body, index_page);
        }
        EXPECT_EQ(on, off);
    }
}

TEST_P(Connection, KeptAliveGetsStayOnOneConnection) {
    FilterSite site(this->options(body_words));
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(http.send(get11("/echo?n=" + std::to_string(i))));
        std::optional<veldgard::test::HttpResponse> response = http.read_response();
        ASSERT_TRUE(response.has_value()) << "answered on the same connection";
        EXPECT_EQ(response->status, 200);
        const std::string *connection = response->header("Connection");
        EXPECT_TRUE(connection == nullptr || *connection != "close");
    }
}

// A request hidden in the bytes after a body, where a reader that takes the
// body twice would find it, is never served: the bytes after the body are
// read as they were sent, as the start of a request with an unknown method.
const std::string smuggled =
    "JUNK123GET /index.html?smuggled=1 HTTP/1.1\r\nHost: filter.test\r\nConnection: close\r\n"
    "\r\n";

TEST_P(Connection, NoRequestIsSmuggledBehindABody) {
    struct Row {
        const char *name;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"a body to a static page", post11("/index.html", "a=clean") + smuggled},
        {"the same over HTTP/1.0 keep-alive",
         "POST /index.html HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 7\r\n\r\n"
         "a=clean" +
             smuggled},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto [off, on] = off_and_on(row.bytes);
        ASSERT_FALSE(on.empty());
        for (const Answer &answer : on) {
            EXPECT_NE(answer.status, 200);
        }
        EXPECT_EQ(on, off);
    }
}

// The interim answer goes out once, when the capture asks for the body; the
// handler's read of the captured body asks for nothing more.
TEST_P(Connection, OneInterimAnswerPerBody) {
    const std::string head =
        "POST /echo HTTP/1.1\r\nHost: filter.test\r\nExpect: 100-continue\r\n"
        "Content-Length: 7\r\n\r\n";
    for (int mode : {0644, 0400}) {
        SCOPED_TRACE(mode == 0400 ? "module on" : "module off");
        SiteOptions options = this->options(body_words);
        options.vrel_conf_mode = mode;
        FilterSite site(options);
        veldgard::test::HttpConnection http;
        ASSERT_TRUE(http.connect(8080));
        ASSERT_TRUE(http.send(head));
        std::optional<veldgard::test::HttpResponse> interim = http.read_response();
        ASSERT_TRUE(interim.has_value());
        EXPECT_EQ(interim->status_line, "HTTP/1.1 100 Continue");
        ASSERT_TRUE(http.send("a=clean" + get11("/index.html", last)));
        std::vector<Answer> answers;
        while (std::optional<veldgard::test::HttpResponse> response = http.read_response()) {
            answers.push_back({response->status, response->body, ""});
        }
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].status, 200);
        EXPECT_EQ(answers[0].body, "a=clean");
        EXPECT_EQ(answers[1].body, index_page);
    }
}

// A body too long to pass is refused unread; its bytes never reach the
// server as a request, whatever they hold.
TEST_P(Connection, BodyRefusedUnreadEndsTheConnection) {
    FilterSite site(this->options(body_words));
    struct stat before;
    ASSERT_EQ(stat("/etc/vrel/tmp", &before), 0);
    std::vector<Answer> answers =
        converse("POST /echo HTTP/1.1\r\nHost: filter.test\r\nContent-Length: 4000000\r\n\r\n" +
                 get11("/echo?smuggled=2"));
    ASSERT_EQ(answers.size(), 1u) << "answered without waiting for the body, and closed";
    EXPECT_EQ(answers[0].status, 403);
    EXPECT_EQ(answers[0].connection, "close");
    EXPECT_NE(answers[0].body.find("<TITlE>ERROR: Request too long</TiTLE>"), std::string::npos);
    std::vector<std::string> log = site.log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(without_time_stamp(log[0]), "ERROR: Request too long from 127.0.0.1");
    struct stat after;
    ASSERT_EQ(stat("/etc/vrel/tmp", &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "no file was made in tmp/";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "no file was made in tmp/";
}

// A request in place of a body: served, it would show that the bytes of a
// body left unread were taken for the next request.
const std::string smuggled_get = get11("/index.html?smuggled=1");

std::string announcing(const std::string &request_line, const std::string &lines) {
    return request_line + "\r\nHost: filter.test\r\n" + lines + "\r\n" + smuggled_get;
}

const std::string chunked_smuggled_get =
    "POST /echo?f=../x HTTP/1.1\r\nHost: filter.test\r\n"
    "Transfer-Encoding: chunked\r\n\r\n" +
    [] {
        std::ostringstream size;
        size << std::hex << smuggled_get.size();
        return size.str();
    }() +
    "\r\n" + smuggled_get + "\r\n0\r\n\r\n";

// Stops before the body: a method outside the list, a forbidden word in a
// header, a traversal in the query.
const char before_the_body[] = R"(<CHECK Method>
Enabled 1
Method GET
Method HEAD
Method POST
</CHECK>
<CHECK ForbiddenWords>
Enabled 1
CheckHeaders 1
Word cmd.exe
</CHECK>
<CHECK DotDot>
Enabled 1
CheckGetArgs 1
</CHECK>
)";

struct UnreadBody {
    const char *name;
    std::string bytes;
    int status_off;  // the server's own refusal of the body
    int status_on;
    int reason;  // logged with the module on, or passes
};

const std::vector<UnreadBody> unread_bodies = {
    {"a length of 5x", announcing("POST /echo HTTP/1.1", "Content-Length: 5x\r\n"), 400, 500,
     passes},
    {"a length of -5", announcing("POST /echo HTTP/1.1", "Content-Length: -5\r\n"), 400, 500,
     passes},
    {"a length of 1 2", announcing("POST /echo HTTP/1.1", "Content-Length: 1 2\r\n"), 400, 500,
     passes},
    {"a length of 0x10", announcing("POST /echo HTTP/1.1", "Content-Length: 0x10\r\n"), 400, 500,
     passes},
    {"two lengths of 7, merged into 7, 7",
     announcing("POST /echo HTTP/1.1", "Content-Length: 7\r\nContent-Length: 7\r\n"), 400, 500,
     passes},
    {"a length over LimitRequestBody", announcing("POST /echo HTTP/1.1", "Content-Length: 200\r\n"),
     413, 500, passes},
    {"a traversal in the query, with a refused length",
     announcing("POST /echo?f=../x HTTP/1.1", "Content-Length: 5x\r\n"), 400, 403, 1},
    {"a forbidden word in a header, with a length over the limit",
     announcing("POST /echo HTTP/1.1", "X-Shell: cmd.exe\r\nContent-Length: 200\r\n"), 413, 403, 3},
    {"a method outside the list, with a refused length",
     announcing("PUT /echo HTTP/1.1", "Content-Length: -5\r\n"), 400, 403, 6},
    {"a traversal in the query, with a chunked body", chunked_smuggled_get, 411, 403, 1},
};

// Whenever the filter answers while the body stays unread (the server would
// not set up its reading, or the filter stopped the request before its
// body), the answer is the connection's last: without the filter the
// server refuses such a body and closes, and nothing of it is ever read as
// a request.
TEST_P(Connection, BodyLeftUnreadEndsTheConnection) {
    SiteOptions options = this->options(before_the_body);
    options.httpd_conf = "LimitRequestBody 100";
    for (int mode : {0644, 0400}) {
        const bool module_on = mode == 0400;
        SCOPED_TRACE(module_on ? "module on" : "module off");
        options.vrel_conf_mode = mode;
        FilterSite site(options);
        for (const UnreadBody &row : unread_bodies) {
            SCOPED_TRACE(row.name);
            site.clear_log();
            std::vector<Answer> answers = converse(row.bytes);
            EXPECT_EQ(answers.size(), 1u) << "the body's bytes were read as a request";
            if (answers.empty()) {
                ADD_FAILURE() << "no answer";
                continue;
            }
            EXPECT_EQ(answers[0].status, module_on ? row.status_on : row.status_off);
            EXPECT_EQ(answers[0].connection, "close");
            expect_logged(site, module_on ? row.reason : passes);
            EXPECT_TRUE(site.temporary_files_become({}));
        }
    }
}

// A request stopped before its body is answered at once, however much of
// the body is still to come, and the connection ends there: the body is
// never read only to be dropped.
TEST_P(Connection, StopBeforeTheBodyIsAnsweredAtOnce) {
    FilterSite site(this->options(before_the_body));
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo?f=../x HTTP/1.1\r\nHost: filter.test\r\n"
                  "Content-Length: 100000\r\n\r\n" +
                  form_of(1000)));
    std::optional<veldgard::test::HttpResponse> response =
        http.read_response(false, std::chrono::milliseconds(5000));
    ASSERT_TRUE(response.has_value()) << "no answer before the whole body came";
    EXPECT_EQ(response->status, 403);
    const std::string *connection = response->header("Connection");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(*connection, "close");
    EXPECT_TRUE(http.closed_by_server(std::chrono::milliseconds(5000)));
    expect_logged(site, 1);

    site.clear_log();
    std::vector<Answer> answers = converse(post11("/echo?f=../x", "a=clean") + smuggled_get);
    ASSERT_EQ(answers.size(), 1u) << "the request behind an unread body was answered";
    EXPECT_EQ(answers[0].status, 403);
    EXPECT_EQ(answers[0].connection, "close");
}

// A body that the filter stops is read whole too: its 403 leaves the
// connection to the server, and the request behind the body is answered.
TEST_P(Connection, RequestBehindAStoppedBodyIsAnswered) {
    FilterSite site(this->options(body_words));
    std::vector<Answer> answers =
        converse(post11("/echo", "x=cmd.exe") + get11("/index.html", last));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 403);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, index_page);
    std::vector<std::string> log = site.log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(without_time_stamp(log[0]), "ERROR: Forbidden word found in request from 127.0.0.1");
}

// A body that ends before its announced length is not handed on: the
// handler never sees a part of it as the whole.
TEST_P(Connection, ShortBodyIsNotHandedOn) {
    FilterSite site(this->options(body_words));
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + form_of(100)));
    http.shutdown_send();
    std::optional<veldgard::test::HttpResponse> response = http.read_response();
    if (response.has_value()) {
        EXPECT_NE(response->status, 200) << response->body;
    }
    EXPECT_TRUE(site.log_lines().empty());
    EXPECT_TRUE(site.temporary_files_become({}));
}

}  // namespace
}  // namespace filter_test
