// The server's path handling and configuration reader on their own.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "config.h"
#include "uri.h"

namespace httpd {
namespace {

// A path is decoded in place with 0 returned, a malformed escape gives 400, and an escaped slash
// or NUL gives 404. "/%2f%zz" shows that a bad escape anywhere outranks the 404.
TEST(Uri, DecodingRefusesBadEscapesAndEscapedSlashes) {
    const struct {
        const char *path;
        int status;
        const char *decoded;
    } cases[] = {
        {"/a%20b", 0, "/a b"},   {"/%41%42", 0, "/AB"},     {"/a%zz", 400, nullptr},
        {"/a%4", 400, nullptr},  {"/a%", 400, nullptr},     {"/a%2Fb", 404, nullptr},
        {"/a%00", 404, nullptr}, {"/%2f%zz", 400, nullptr}, {"/plain", 0, "/plain"},
    };
    for (const auto &c : cases) {
        std::string path = c.path;
        EXPECT_EQ(unescape_path(path), c.status) << c.path;
        if (c.decoded != nullptr) {
            EXPECT_EQ(path, c.decoded) << c.path;
        }
    }
}

// Climbing above the root drops the leading slash ("/../a" gives "a", "/.." gives ""). A final "."
// or ".." leaves a trailing slash. Names that merely start or end with dots stay.
TEST(Uri, DotSegmentsGo) {
    const struct {
        const char *path;
        const char *normal;
    } cases[] = {
        {"/a/b", "/a/b"},         {"/a/./b", "/a/b"},       {"/a/../b", "/b"},
        {"/a/b/../../c", "/c"},   {"/a/b/..", "/a/"},       {"/a/.", "/a/"},
        {"/../a", "a"},           {"/a/../../b", "b"},      {"/..", ""},
        {"/a/..b/c", "/a/..b/c"}, {"/a.b/./c.", "/a.b/c."}, {"/./.", "/"},
    };
    for (const auto &c : cases) {
        std::string path = c.path;
        remove_dot_segments(path);
        EXPECT_EQ(path, c.normal) << c.path;
    }
}

TEST(Config, DirectivesAndDefaults) {
    char dir[] = "/tmp/veldgard-config-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so dir then names the directory it created.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string root = dir;
    std::string file = root + "/httpd.conf";
    FILE *out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(
        "# comment\n\nListen 127.0.0.1:8081\nServerName \"my host\"\n"
        "LimitRequestBody 100\nkeepalive off\nDocumentRoot .\n",
        out);
    std::fclose(out);
    std::string error;
    auto config = read_config(root, "httpd.conf", error);
    ASSERT_TRUE(config) << error;
    // "keepalive off" shows that the directive name is matched in lower case. A quoted name keeps
    // its blank. The relative DocumentRoot is joined to root. The pid file, error log and timeout
    // are defaults, since the file does not set them.
    EXPECT_EQ(config->listen_address, "127.0.0.1");
    EXPECT_EQ(config->port, 8081);
    EXPECT_EQ(config->server_name, "my host");
    EXPECT_EQ(config->limit_request_body, 100);
    EXPECT_FALSE(config->keep_alive);
    EXPECT_EQ(config->document_root, root + "/.");
    EXPECT_EQ(config->pid_file, root + "/logs/httpd.pid");
    EXPECT_EQ(config->error_log, root + "/logs/error_log");
    EXPECT_EQ(config->timeout, 300);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(file.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace httpd
