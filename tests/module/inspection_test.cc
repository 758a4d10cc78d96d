// The road of a request through the filter, over real HTTP: each case names
// its configuration, the request, the expected status, the reason the log
// gives (if any) and what the echo handler saw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_site.h"

namespace filter_test {
namespace {

// The cases on this configuration fix the order of the checks. A DELETE whose 50-byte header value
// also breaks MaxSizeValue 40 expects reason 6 for the method. The 25-byte header name holding
// cmd.exe expects 2 for its length. ../cmd.exe expects 3 rather than traversal's 1. When two
// headers offend, the reason comes from X-One in either order of sending.
const char method_and_headers[] = R"(<CHECK Method>
Enabled 1
Method GET
Method POST
</CHECK>
<CHECK LongHeaders>
Enabled 1
MaxSizeKey 20
MaxSizeValue 40
</CHECK>
<CHECK ForbiddenWords>
Enabled 1
CheckHeaders 1
Word cmd.exe
</CHECK>
<CHECK DotDot>
Enabled 1
CheckHeaders 1
</CHECK>
)";

// The 21-byte path /echo/secret-and-more breaks MaxSizeUrl 12 and expects reason 0 ahead of its
// word. /echo?q=secret-and-more keeps a 5-byte path, so its 17-byte query expects the forbidden
// word, 3. Queries are measured decoded: a=%41%42cdefgh decodes to the 10 bytes a=ABcdefgh and
// passes, while one letter more gives 0.
const char lengths_and_words[] = R"(<CHECK Longurl>
Enabled 1
MaxSizeUrl 12
MaxSizeGet 10
MaxSizePost 10
</CHECK>
<CHECK ForbiddenWords>
Enabled 1
CheckUri 1
CheckGetArgs 1
CheckPostArgs 1
Word secret
</CHECK>
<CHECK DotDot>
Enabled 1
CheckGetArgs 1
CheckPostArgs 1
</CHECK>
)";

// Only query traversal is on. The rows on it show that escaped &, = and + and a doubly escaped
// traversal reach the handler as sent, while ..%2f is found after one decoding.
const char query_traversal[] = R"(<CHECK DotDot>
Enabled 1
CheckGetArgs 1
</CHECK>
)";

// Without a MaxSizeUrl the cases expect every request to be stopped with reason 0, even one for /.
const char no_url_limit[] = R"(<CHECK Longurl>
Enabled 1
</CHECK>
)";

// A part switch of 2 is off; an Enabled of 2 in Printable is on.
const char switch_senses[] = R"(<CHECK DotDot>
Enabled 1
CheckUri 2
</CHECK>
<CHECK Printable>
Enabled 2
CheckUri 1
</CHECK>
)";

// Only POST arguments are checked here. A chunked body carrying cmd.exe is not inspected, and the
// cases expect 411 with nothing logged, with or without a Content-Length.
const char body_words[] = R"(<CHECK ForbiddenWords>
Enabled 1
CheckPostArgs 1
Word cmd.exe
</CHECK>
)";

// The three-byte body a, NUL, b is expected to give reason 5.
const char body_printable[] = R"(<CHECK Printable>
Enabled 1
CheckPostArgs 1
</CHECK>
)";

// The host of an absolute request target is checked as a Host header is.
const char target_host[] = R"(<CHECK LongHeaders>
Enabled 1
MaxSizeKey 64
MaxSizeValue 100
</CHECK>
<CHECK ForbiddenWords>
Enabled 1
CheckHeaders 1
Word cmd.exe
</CHECK>
<CHECK Shellcodes>
Enabled 1
CheckHeaders 1
NopNumber 90
</CHECK>
)";

// Status and reason are checked for every row. echo and args stay null unless a row gives them,
// and an empty string then expects an empty body or query.
struct Case {
    const char *name;
    const char *vrel_conf;
    std::string request;
    int status;
    int reason;                  // index of the logged reason, or passes
    const char *echo = nullptr;  // the body the echo handler returned, if checked
    const char *args = nullptr;  // the query string it saw, if checked
};

// Fifty bytes, ten over the MaxSizeValue 40 of method_and_headers.
const std::string long_value(50, 'v');
// Escapes, a plus sign, a NUL escape and bytes outside ASCII, none decoded
// on their way to the handler.
const char raw_body[] = "x=%00%41+y&z=\xff\x01\r\n";

// Bodies about the length beyond which none passes MaxSizePost 10 once
// decoded: 3 * 10 + 2 bytes.
const std::string ten_escapes = [] {
    // Ten %41 escapes make 30 bytes that decode to 10, exactly MaxSizePost 10, so the body stays
    // under the 32-byte bound and passes.
    std::string body;
    for (int i = 0; i < 10; ++i) {
        body += "%41";
    }
    return body;
}();
// Ninety repeated bytes reach NopNumber 90, and the case using this host expects reason 4.
const std::string host_of_90_junk_instructions(90, 'A');
// One byte over the MaxSizeValue 100 of target_host, so its case expects reason 2.
const std::string host_of_101_letters(101, 'h');

// x=secret is 8 bytes, so with 24 more this body is 32, the bound 3 * 10 + 2. It is read, and its
// word gives reason 3. The 33-byte body built from it is refused with reason 0.
const std::string word_at_the_bound = "x=secret" + std::string(24, 'p');
const std::string word_beyond_the_bound = word_at_the_bound + "p";

const std::vector<Case> cases = {
    {"method comes before the headers", method_and_headers,
     "DELETE /echo HTTP/1.0\r\nX-Long: " + long_value + "\r\n\r\n", 403, 6},
    {"header length comes before forbidden words", method_and_headers,
     get("/echo", "X-A-Very-Long-Header-Name: cmd.exe\r\n"), 403, 2},
    {"forbidden words come before traversal", method_and_headers,
     get("/echo", "X-Path: ../cmd.exe\r\n"), 403, 3},
    {"the first offending header names the reason", method_and_headers,
     get("/echo", "X-One: ../up\r\nX-Two: cmd.exe\r\n"), 403, 1},
    {"the first offending header by name names the reason, whichever came first",
     method_and_headers, get("/echo", "X-Two: ../up\r\nX-One: cmd.exe\r\n"), 403, 3},
    {"a header name holds the finding", method_and_headers, get("/echo", "X-cmd.exe: 1\r\n"), 403,
     3},
    {"an allowed method with clean headers passes", method_and_headers,
     get("/echo", "X-Fine: yes\r\n"), 200, passes, "", ""},

    {"a long URI with a forbidden word is too long", lengths_and_words,
     get("/echo/secret-and-more"), 403, 0},
    {"a long query with a forbidden word holds a forbidden word", lengths_and_words,
     get("/echo?q=secret-and-more"), 403, 3},
    {"a query of exactly MaxSizeGet decoded bytes passes", lengths_and_words,
     get("/echo?a=%41%42cdefgh"), 200, passes, "", "a=%41%42cdefgh"},
    {"one decoded byte more is too long", lengths_and_words, get("/echo?a=%41%42cdefghi"), 403, 0},
    {"traversal is seen after decoding", lengths_and_words, get("/echo?f=..%2f"), 403, 1},
    {"the handler gets the query as sent", lengths_and_words, get("/echo?q=a%26b"), 200, passes, "",
     "q=a%26b"},
    {"a forbidden word in the body", lengths_and_words, post("/echo", "x=secret"), 403, 3},
    {"a body longer than MaxSizePost after decoding", lengths_and_words,
     post("/echo", "0123456789A"), 403, 0},
    {"traversal in the decoded body", lengths_and_words, post("/echo", "f=..%2F"), 403, 1},
    {"a body decoded within its limit reaches the handler as sent", lengths_and_words,
     post("/echo", "q=%41%42%43%44"), 200, passes, "q=%41%42%43%44", ""},
    {"Content-Length 0 passes", lengths_and_words, post("/echo", ""), 200, passes, "", ""},
    {"a body of three times MaxSizePost passes when it decodes within it", lengths_and_words,
     post("/echo", ten_escapes), 200, passes, ten_escapes.c_str(), ""},
    {"a body at the bound is read, and its forbidden word comes first", lengths_and_words,
     post("/echo", word_at_the_bound), 403, 3},
    {"a body beyond the bound is too long unread", lengths_and_words,
     post("/echo", word_beyond_the_bound), 403, 0},

    {"an escaped & and = reach the handler escaped", query_traversal,
     get("/echo?q=a%26admin%3Dtrue"), 200, passes, "", "q=a%26admin%3Dtrue"},
    {"escaped plus signs reach the handler escaped", query_traversal, get("/echo?q=C%2B%2B"), 200,
     passes, "", "q=C%2B%2B"},
    {"a traversal escaped twice reaches the handler escaped twice", query_traversal,
     get("/echo?f=%252e%252e%252fetc"), 200, passes, "", "f=%252e%252e%252fetc"},
    {"the traversal check sees the query decoded", query_traversal, get("/echo?f=..%2fetc"), 403,
     1},

    {"Longurl without MaxSizeUrl stops every request", no_url_limit, get("/"), 403, 0},
    {"Longurl without MaxSizeUrl stops the echo too", no_url_limit, get("/echo"), 403, 0},

    {"CheckUri 2 leaves traversal off for the URI", switch_senses, get("/a..%5Cb.txt"), 200,
     passes},
    {"Printable Enabled 2 is on", switch_senses, get("/a%01b"), 403, 5},

    {"chunked without Content-Length passes unchecked; the handler refuses it as mod_cgi does",
     body_words,
     "POST /echo HTTP/1.1\r\nHost: filter.test\r\nConnection: close\r\n"
     "Transfer-Encoding: chunked\r\n\r\n7\r\ncmd.exe\r\n0\r\n\r\n",
     411, passes},
    {"chunked with Content-Length passes unchecked: the server drops the length", body_words,
     "POST /echo HTTP/1.1\r\nHost: filter.test\r\nConnection: close\r\n"
     "Transfer-Encoding: chunked\r\nContent-Length: 7\r\n\r\n7\r\ncmd.exe\r\n0\r\n\r\n",
     411, passes},
    {"a forbidden word in the body", body_words, post("/echo", "run cmd.exe now"), 403, 3},
    {"a passing body reaches the handler byte for byte", body_words, post("/echo", raw_body), 200,
     passes, raw_body, ""},

    {"a NUL byte in the body is non-printable", body_printable,
     post("/echo", std::string("a\0b", 3)), 403, 5},

    {"a forbidden word in the host of an absolute target", target_host, get("http://cmd.exe/echo"),
     403, 3},
    {"a host of 90 junk instructions", target_host,
     get("http://" + host_of_90_junk_instructions + "/echo"), 403, 4},
    {"a host longer than MaxSizeValue", target_host, get("http://" + host_of_101_letters + "/echo"),
     403, 2},
    {"a clean absolute target passes, its query as sent", target_host,
     get("http://filter.test/echo?q=1"), 200, passes, "", "q=1"},
};

class Inspection : public EachServer {};
INSTANTIATE_FOR_EACH_SERVER(Inspection);

// Rows run in order, each on the site that with returns for its configuration text. After each
// request, expect_logged compares the log with the row's reason, and no temporary file may remain.
TEST_P(Inspection, EachCaseStopsOrPassesAsConfigured) {
    SitePerConfiguration sites(options());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FilterSite &site = sites.with(c.vrel_conf);
        Reply reply = site.send(c.request);
        EXPECT_EQ(reply.status, c.status);

        expect_logged(site, c.reason);
        if (c.echo != nullptr) {
            EXPECT_EQ(reply.body, c.echo);
        }
        if (c.args != nullptr) {
            EXPECT_EQ(reply.header("X-Echo-Args"), c.args);
        }
        EXPECT_TRUE(site.temporary_files_become({}));
    }
}

TEST(Inspection, LinkedModSslLetsBodiesPassUnread) {
    SiteOptions options;
    options.vrel_conf = body_words;
    // With with_ssl set, a body holding cmd.exe twice is expected to reach the echo unchanged,
    // with status 200 and an empty log.
    options.with_ssl = true;
    FilterSite site(options);
    Reply reply = site.send(post("/echo", "cmd.exe cmd.exe"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "cmd.exe cmd.exe");
    EXPECT_TRUE(site.log_lines().empty());
}

TEST_P(Inspection, RefusedConfigurationLetsEverythingThroughUntouched) {
    // Mode 0644 on vrel.conf gets the configuration refused, since the expected start-up lines
    // require 0400.
    SiteOptions options = this->options(lengths_and_words);
    options.vrel_conf_mode = 0644;
    FilterSite site(options);
    // The server reads its configuration twice at start, and each init
    // says why it leaves the module off.
    const std::vector<std::string> start_up = {
        "Error: Invalid VREL config file, must have 0400 perms: /etc/vrel/vrel.conf",
        "INFO: VREL   Disabled due to config errors.",
        "Error: Invalid VREL config file, must have 0400 perms: /etc/vrel/vrel.conf",
        "INFO: VREL   Disabled due to config errors.",
    };

    // Under lengths_and_words this query and the body after it would break MaxSizeGet and
    // MaxSizePost and hold secret. With the module off, both pass unchanged.
    Reply query = site.send(get("/echo?q=a%26b&w=secret-and-more"));
    EXPECT_EQ(query.status, 200);
    EXPECT_EQ(query.header("X-Echo-Args"), "q=a%26b&w=secret-and-more");
    Reply body = site.send(post("/echo", "x=secret-and-more"));
    EXPECT_EQ(body.status, 200);
    EXPECT_EQ(body.body, "x=secret-and-more");

    // Time stamps are stripped before comparing, so the log must hold exactly the four start-up
    // lines and nothing for the two requests.
    std::vector<std::string> log;
    for (const std::string &line : site.log_lines()) {
        log.push_back(without_time_stamp(line));
    }
    EXPECT_EQ(log, start_up);
    EXPECT_TRUE(site.temporary_files_become({}));
}

}  // namespace
}  // namespace filter_test
