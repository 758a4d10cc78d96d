// What the filter sees of a request's framing, as the server reads it:
// repeated headers are one header, the Content-Length is read as the server
// reads it, and a chunked body's Content-Length is dropped. Each row holds
// with the module off (a refused vrel.conf) and on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_site.h"

namespace filter_test {
namespace {

const char long_values_and_words[] = R"(<CHECK LongHeaders>
Enabled 1
MaxSizeKey 100
MaxSizeValue 4096
</CHECK>
<CHECK ForbiddenWords>
Enabled 1
CheckPostArgs 1
Word cmd.exe
</CHECK>
)";

struct Case {
    const char *name;
    std::string request;
    int status_off;  // with the module off
    int status_on;
    int reason;                  // logged with the module on, or passes
    const char *echo = nullptr;  // the body the echo returned (both), if checked
};

std::string post_with_length(const std::string &length, const std::string &body) {
    return "POST /echo HTTP/1.0\r\nContent-Length: " + length + "\r\n\r\n" + body;
}

const std::string value_3000(3000, 'a');
const std::string chunked_with_length =
    "POST /echo HTTP/1.1\r\nHost: filter.test\r\nConnection: close\r\n"
    "Content-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n7\r\ncmd.exe\r\n0\r\n\r\n";

const std::vector<Case> cases = {
    {"two headers of a name are one of 6,002 bytes",
     get("/echo", "X-A: " + value_3000 + "\r\nX-A: " + value_3000 + "\r\n"), 200, 403, 2},
    {"a Content-Length of +7 announces 7 bytes", post_with_length("+7", "a=clean"), 200, 200,
     passes, "a=clean"},
    {"a body announced as +7 is inspected", post_with_length("+7", "cmd.exe"), 200, 403, 3},
    {"an empty Content-Length announces no body", post_with_length("", ""), 200, 200, passes, ""},
    {"Content-Length beside chunked coding is dropped: the body passes to the handler",
     chunked_with_length, 411, 411, passes},
};

class RequestFraming : public EachServer {};
INSTANTIATE_FOR_EACH_SERVER(RequestFraming);

TEST_P(RequestFraming, ModuleSeesTheRequestAsTheServerReadsIt) {
    SiteOptions off = options();
    off.vrel_conf = long_values_and_words;
    off.vrel_conf_mode = 0644;
    SiteOptions on = options();
    on.vrel_conf = long_values_and_words;
    for (const SiteOptions &site_options : {off, on}) {
        const bool module_on = site_options.vrel_conf_mode == 0400;
        SCOPED_TRACE(module_on ? "module on" : "module off");
        FilterSite site(site_options);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            site.clear_log();
            Reply reply = site.send(c.request);
            EXPECT_EQ(reply.status, module_on ? c.status_on : c.status_off);
            if (c.echo != nullptr && reply.status == 200) {
                EXPECT_EQ(reply.body, c.echo);
            }
            if (!module_on) {
                continue;
            }
            expect_logged(site, c.reason);
            EXPECT_TRUE(site.temporary_files_become({}));
        }
    }
}

}  // namespace
}  // namespace filter_test
