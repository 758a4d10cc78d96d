// The log line and the 403 page of a stopped request, over real HTTP.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_site.h"

namespace filter_test {
namespace {

// Every protection on, each reachable by a request of its own.
const char every_protection[] = R"(<CHECK Longurl>
Enabled 1
MaxSizeUrl 30
MaxSizeGet 100
MaxSizePost 100
</CHECK>
<CHECK DotDot>
Enabled 1
CheckGetArgs 1
</CHECK>
<CHECK LongHeaders>
Enabled 1
MaxSizeKey 30
MaxSizeValue 100
</CHECK>
<CHECK ForbiddenWords>
Enabled 1
CheckGetArgs 1
Word cmd.exe
</CHECK>
<CHECK Shellcodes>
Enabled 1
NopNumber 20
CheckGetArgs 1
</CHECK>
<CHECK Printable>
Enabled 1
CheckGetArgs 1
</CHECK>
<CHECK Method>
Enabled 1
Method GET
Method HEAD
Method POST
</CHECK>
)";

// The page as the module must send it, before any cut.
std::string page(const std::string &reason, const std::string &site) {
    // The expected body exactly as sent, mixed-case tags included. VREL_BLOCK_PAGE_LINK and
    // VREL_BLOCK_PAGE_LOGO are string macros joined to the literals at compile time, and only
    // reason and site vary.
    return "<HTML>\n"
           "<HEaD><TITlE>" +
           reason +
           "</TiTLE></HEAD>\n"
           "<BODY BGCOLOR=\"#FFFFFF\" cOLOR=\"#000000\" LINK=\"#0000FF\" VLINK=\"#0000FF\" "
           "ALINK=\"#0000FF\">\n"
           "<BR><CeNTER><A HREF=\"" VREL_BLOCK_PAGE_LINK
           "\">\n"
           "<IMG BORDER=\"0\" ALT=\"TALVEX\" SRC=\"" VREL_BLOCK_PAGE_LOGO "?site=" +
           site +
           "\"></A>\n"
           "<BR><BR><B>ERROR</B>: Your request was identified as a potential threat to this "
           "server and therefore has been stopped.\n"
           "<BR><BR>If you feel this is incorrect, please contact this site administrator.\n"
           "<BR><BR><BR>Site secured by <B>Veldgard -- VREL/2.00</B>\n"
           "</CENTER></BODY>\n"
           "</HTML>\n";
}

// Runs every test once for each server; named_site turns on UseCanonicalName so the page names the
// configured ServerName rather than the client's Host header.
class BlockPage : public EachServer {
   protected:
    SiteOptions named_site(const std::string &server_name) const {
        SiteOptions options = this->options(every_protection);
        options.httpd_conf = "ServerName " + server_name + "\nUseCanonicalName On\n";
        return options;
    }
};
INSTANTIATE_FOR_EACH_SERVER(BlockPage);

TEST_P(BlockPage, EachReasonGivesItsLogLineAndPage) {
    struct Row {
        int reason;
        std::string request;
    };
    // Each request trips one check of every_protection: a 46-character path against MaxSizeUrl 30,
    // a 200-byte header value against MaxSizeValue 100, 24 'A's against NopNumber 20, and DELETE,
    // which no Method line allows.
    const std::vector<Row> rows = {
        {0, get("/echo/" + std::string(40, 'u'))},
        {1, get("/echo?f=../x")},
        {2, get("/echo", "X-Long: " + std::string(200, 'v') + "\r\n")},
        {3, get("/echo?q=cmd.exe")},
        {4, get("/echo?q=" + std::string(24, 'A'))},
        {5, get("/echo?q=%01")},
        {6, "DELETE /echo HTTP/1.0\r\n\r\n"},
    };
    FilterSite site(named_site("filter.test"));
    for (const Row &row : rows) {
        SCOPED_TRACE(reason_texts[row.reason]);
        // Counting the lines first lets the test require exactly one new log line for each stopped
        // request.
        size_t before = site.log_lines().size();
        Reply reply = site.send(row.request);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.body, page(reason_texts[row.reason], "filter.test"));

        std::vector<std::string> log = site.log_lines();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(without_time_stamp(log.back()),
                  std::string(reason_texts[row.reason]) + " from 127.0.0.1");
    }
}

TEST_P(BlockPage, LongServerNameCutsThePageAfter1023Characters) {
    // 905 characters of name make the page longer than 1023 characters, so only its first 1023 are
    // expected.
    std::string name = std::string(900, 'n') + ".test";
    FilterSite site(named_site(name));
    Reply reply = site.send(get("/echo?q=cmd.exe"));
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, page(reason_texts[3], name).substr(0, 1023));
}

// With UseCanonicalName Off the server's name is the client's Host header.
TEST_P(BlockPage, ServerNameCannotLeaveTheLogoAddress) {
    struct Row {
        const char *host;
        int status;
        const char *site;  // in the page's logo address, when the filter answered
    };
    // A quote or angle bracket in the host comes back percent-encoded in the logo address; rows
    // with status 400 have no site because the server refuses them before the filter answers.
    const std::vector<Row> rows = {
        {"www.example.org", 403, "www.example.org"},
        {"Web_Host.Example.ORG", 403, "Web_Host.Example.ORG"},
        {"a\"><b>x", 403, "a%22%3E%3Cb%3Ex"},
        // The server itself refuses a host with a '/' or a port that is no
        // number, as Apache 1.3 does.
        {"a\"><script>alert(1)</script>", 400, nullptr},
        {"[::1]", 400, nullptr},
    };
    SiteOptions options = this->options(every_protection);
    // Here the Host header of each request, not a configured name, becomes the server's name.
    options.httpd_conf = "UseCanonicalName Off\n";
    FilterSite site(options);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.host);
        Reply reply = site.send(get("/echo?q=cmd.exe", std::string("Host: ") + row.host + "\r\n"));
        EXPECT_EQ(reply.status, row.status);
        if (row.site != nullptr) {
            EXPECT_EQ(reply.body, page(reason_texts[3], row.site));
        }
    }
}

TEST_P(BlockPage, ConfiguredServerNameIsEncodedToo) {
    FilterSite site(named_site("x'><b>y</b>"));
    Reply reply = site.send(get("/echo?q=cmd.exe"));
    EXPECT_EQ(reply.status, 403);
    // The configured name is encoded the same way: ', >, < and / become %27, %3E, %3C and %2F, and
    // letters stay as they are.
    EXPECT_EQ(reply.body, page(reason_texts[3], "x%27%3E%3Cb%3Ey%3C%2Fb%3E"));
}

}  // namespace
}  // namespace filter_test
