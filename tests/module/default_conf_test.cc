// The distribution's vrel.conf in front of a site: ordinary browsing and
// form posts pass, common attacks are stopped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_site.h"
#include "module_test_files.h"

namespace filter_test {
namespace {

// Headers as a desktop browser sends them. Each line ends in CRLF because get() puts them straight
// after the request line and closes the block with one more blank line.
const char browser_headers[] =
    "Host: www.example.org\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: de-DE,de;q=0.8,en-US;q=0.5,en;q=0.3\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Referer: http://www.example.org/shop/list?page=2&sort=price\r\n"
    "Cookie: session=3f9a1c0e7b2d4a6f8e1b3c5d7f9a0b2c; theme=dark\r\n";

// A urlencoded body whose decoded form holds CR and LF from the textarea's line breaks. The case
// still expects it to pass.
const char textarea_post[] =
    "name=Anna+M%C3%BCller&comment=Hello%2C%0D%0A%0D%0A"
    "thanks+for+the+fast+reply.%0D%0ASee+you+soon%21&send=Send";

// A multipart body with raw CRLFs. Its boundary "xyz" matches the one named in the case's
// Content-Type.
const char multipart_post[] =
    "--xyz\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\n"
    "First line\r\nsecond line\r\n--xyz--\r\n";

// One request and its expected outcome. reason indexes reason_texts (0 request too long, 1
// traversal, 2 header too long, 3 forbidden word, 4 shellcode, 5 non-printable, 6 method). It may
// also be passes, which means no log line at all.
struct Case {
    const char *name;
    std::string request;
    int status;
    int reason;
};

// Some allowed requests expect 404 rather than 200: the filter lets them through and the site has
// no such document. Absolute targets are checked on their host and user parts as well as their
// path.
const std::vector<Case> cases = {
    {"a page with a browser's headers", get("/", browser_headers), 200, passes},
    {"HEAD", "HEAD / HTTP/1.0\r\n\r\n", 200, passes},
    {"a page named with accented letters", get("/M%C3%BCnchen.html"), 404, passes},
    {"a search with accented letters", get("/echo?q=caf%C3%A9+cr%C3%A8me&page=2"), 200, passes},
    {"a form post with a textarea's line breaks",
     post("/echo", textarea_post, "Content-Type: application/x-www-form-urlencoded\r\n"), 200,
     passes},
    {"a multipart form post",
     post("/echo", multipart_post, "Content-Type: multipart/form-data; boundary=xyz\r\n"), 200,
     passes},
    {"PUT", "PUT /echo HTTP/1.0\r\nContent-Length: 1\r\n\r\nx", 403, 6},
    {"OPTIONS", "OPTIONS / HTTP/1.0\r\n\r\n", 403, 6},
    {"a shell in the query", get("/echo?cmd=/bin/sh+-c+id"), 403, 3},
    {"a shell in the User-Agent", get("/", "User-Agent: () { :; }; /bin/bash -c id\r\n"), 403, 3},
    {"cmd.exe in the path", get("/scripts/cmd.exe"), 403, 3},
    {"the password file in a form post", post("/echo", "file=%2Fetc%2Fpasswd"), 403, 3},
    {"traversal in the query", get("/echo?f=..%2F..%2Fboot.ini"), 403, 1},
    {"traversal with a backslash in the path", get("/..%5Cwin.ini"), 403, 1},
    {"a NOP sled in the body", post("/echo", "x=" + std::string(100, '\x90')), 403, 4},
    {"a control character in a header", get("/", "X-Note: a\x01z\r\n"), 403, 5},
    {"an over-long query", get("/echo?q=" + std::string(3000, 'q')), 403, 0},
    {"an over-long header value", get("/", "X-Big: " + std::string(5000, 'b') + "\r\n"), 403, 2},
    {"an absolute target with cmd.exe for its host", "GET http://cmd.exe/echo HTTP/1.0\r\n\r\n",
     403, 3},
    {"an absolute target with a junk run for its host",
     "GET http://" + std::string(90, 'A') + "/echo HTTP/1.0\r\n\r\n", 403, 4},
    {"an absolute target with a forbidden word for its user",
     "GET http://xp_cmdshell@filter.test/echo HTTP/1.0\r\n\r\n", 403, 3},
    {"an absolute target naming the site", "GET http://filter.test/echo HTTP/1.0\r\n\r\n", 200,
     passes},
    // The target as sent reaches a script as its REQUEST_URI.
    {"the password file in the fragment", get("/echo?a=1#../../etc/passwd"), 403, 3},
    {"a shell in the fragment", get("/echo#/bin/sh"), 403, 3},
    {"a query in the fragment", get("/echo#?file=../../etc/passwd"), 403, 3},
    {"an escaped traversal in the fragment", get("/echo#%2e%2e%2f%2e%2e%2fboot.ini"), 403, 1},
    {"a dot segment that the server removes", get("/echo/../echo?a=1"), 403, 1},
    {"an escaped dot segment", get("/echo/%2e%2e/echo"), 403, 1},
    {"a fragment naming a place on the page", get("/echo?a=1#top"), 200, passes},
};

class DefaultConfiguration : public EachServer {};
INSTANTIATE_FOR_EACH_SERVER(DefaultConfiguration);

TEST_P(DefaultConfiguration, BrowsingPassesAndAttacksStop) {
    // The configuration is the distributed file, read from the path the build supplies. options()
    // fills in the server kind for this run.
    SiteOptions options = this->options(read_whole(VELDGARD_DEFAULT_CONF));
    // One site serves every case. Building it installs /etc/vrel and starts the server once.
    FilterSite site(options);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied before each request, because expect_logged requires exactly one line
        // for a blocked case and none for a passing one.
        site.clear_log();
        Reply reply = site.send(c.request);
        EXPECT_EQ(reply.status, c.status);
        expect_logged(site, c.reason);
    }
}

}  // namespace
}  // namespace filter_test
