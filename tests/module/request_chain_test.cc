// Requests that the server passes on inside one request: the sub-requests
// of a directory index and of content negotiation, and internal redirects
// to a directory's index or to an error document. The body is read once,
// whichever of them reaches the filter first; each of them reads it whole;
// what reaches a handler through a redirect is checked. The stand-in makes
// no sub-requests or redirects, so these run in the real server only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_site.h"

namespace filter_test {
namespace {

const char words_and_traversal[] = R"(<CHECK ForbiddenWords>
Enabled 1
CheckPostArgs 1
Word cmd.exe
</CHECK>
<CHECK DotDot>
Enabled 1
CheckGetArgs 1
</CHECK>
)";

// /d/ has index.cgi, found as its DirectoryIndex and as the variant of
// /d/index; /prot is refused to everyone, and a refusal is answered by the
// echo, as an error document.
const char chain_conf[] =
    "<Directory \"/usr/local/apache/site/htdocs/d\">\n"
    "Options ExecCGI MultiViews\n"
    "DirectoryIndex index.cgi\n"
    "AddHandler cgi-script .cgi\n"
    "</Directory>\n"
    "<Location /prot>\n"
    "Order deny,allow\n"
    "Deny from all\n"
    "</Location>\n"
    "ErrorDocument 403 /cgi-bin/echo.cgi\n"
    "ErrorDocument 404 /cgi-bin/echo.cgi\n";

class RequestChain : public EachServer {
   protected:
    SiteOptions chain_site() const {
        SiteOptions options = this->options(words_and_traversal);
        options.httpd_conf = chain_conf;
        options.files = {{"htdocs/d/index.cgi", echo_script}};
        return options;
    }
};
INSTANTIATE_TEST_SUITE_P(RealServer, RequestChain, ::testing::Values(ServerKind::apache13),
                         server_name);

const std::vector<std::string> chain_targets = {"/d/", "/d/index", "/d/index.cgi"};

TEST_P(RequestChain, BodyReachesTheIndexWholeThroughSubRequestsAndRedirects) {
    FilterSite site(chain_site());
    for (const std::string &target : chain_targets) {
        for (size_t size : {7, 20000}) {
            SCOPED_TRACE(target + " " + std::to_string(size));
            const std::string body = "a=" + std::string(size - 2, 'c');
            Reply reply = site.send(post(target, body));
            EXPECT_EQ(reply.status, 200);
            EXPECT_TRUE(reply.body == body) << reply.body.size() << " bytes came back";
        }
    }
    std::vector<std::string> log = site.log_lines();
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_TRUE(site.temporary_files_become({}));
}

TEST_P(RequestChain, BodyStoppedAnywhereInTheChainGetsTheBlockPageAndOneLine) {
    FilterSite site(chain_site());
    for (const std::string &target : chain_targets) {
        SCOPED_TRACE(target);
        site.clear_log();
        Reply reply = site.send(post(target, "x=cmd.exe"));
        EXPECT_EQ(reply.status, 403);
        EXPECT_NE(reply.body.find("<TITlE>ERROR: Forbidden word found in request</TiTLE>"),
                  std::string::npos)
            << reply.body;
        std::vector<std::string> log = site.log_lines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(without_time_stamp(log[0]),
                  "ERROR: Forbidden word found in request from 127.0.0.1");
    }
}

// The refused request never reaches the filter; its query reaches the error
// document's script all the same, as REDIRECT_QUERY_STRING.
TEST_P(RequestChain, QueryOfARefusedRequestIsCheckedOnItsWayToTheErrorDocument) {
    FilterSite site(chain_site());
    Reply clean = site.send(get("/prot/x?q=fine"));
    EXPECT_EQ(clean.header("X-Redirect-Query"), "q=fine")
        << "the error document answers: " << clean.status << " " << clean.body;
    EXPECT_TRUE(site.log_lines().empty());

    Reply traversal = site.send(get("/prot/x?q=../../etc/passwd"));
    EXPECT_EQ(traversal.status, 403);
    EXPECT_NE(traversal.body.find("<TITlE>ERROR: Directory Traversal Request</TiTLE>"),
              std::string::npos)
        << traversal.body;
    EXPECT_EQ(traversal.header("X-Redirect-Query"), "");
    std::vector<std::string> log = site.log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(without_time_stamp(log[0]), "ERROR: Directory Traversal Request from 127.0.0.1");
}

// A body posted to a missing page is read by the server's error path and
// by the error document; what follows the body is still read as sent.
TEST_P(RequestChain, NoRequestIsSmuggledBehindABodyToAnErrorDocument) {
    const std::string bytes = post11("/missing.html", "a=clean") +
                              "JUNK123GET /index.html?smuggled=1 HTTP/1.1\r\nHost: filter.test\r\n"
                              "Connection: close\r\n\r\n";
    auto [off, on] = answers_off_and_on(chain_site(), bytes);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].status, 404);
    EXPECT_NE(on[1].status, 200);
    EXPECT_EQ(on, off);
}

}  // namespace
}  // namespace filter_test
