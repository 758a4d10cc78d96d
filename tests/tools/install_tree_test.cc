// The install step: the tree it lays out under /usr/local/apache, the
// server its default configuration runs, and a second install over a
// configured tree.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "server_tree.h"

namespace {

using server_tree::apachectl;
using server_tree::kConf;
using server_tree::kRoot;
using server_tree::read_file;
using server_tree::write_file;
using veldgard::test::http_request;

using InstallTreeTest = server_tree::InstalledTree;

// Each path must exist with the listed file type and exact permission bits; masking with 07777
// drops the type bits from st_mode.
TEST_F(InstallTreeTest, LaysOutTheTree) {
    const struct {
        const char *path;
        mode_t type;
        mode_t mode;
    } entries[] = {
        {"bin/httpd", S_IFREG, 0755},
        {"bin/apxs", S_IFREG, 0755},
        {"bin/apachectl", S_IFREG, 0755},
        {"conf/httpd.conf", S_IFREG, 0644},
        {"conf/httpd.conf.default", S_IFREG, 0644},
        {"libexec", S_IFDIR, 0755},
        {"htdocs/index.html", S_IFREG, 0644},
        {"logs", S_IFDIR, 0755},
    };
    for (const auto &entry : entries) {
        struct stat st {};
        const std::string path = kRoot + "/" + entry.path;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << entry.path;
        EXPECT_EQ(st.st_mode & S_IFMT, entry.type) << entry.path;
        EXPECT_EQ(st.st_mode & 07777, entry.mode) << entry.path;
    }
    // A fresh install's working httpd.conf starts as a byte-for-byte copy of httpd.conf.default.
    EXPECT_EQ(read_file(kConf), read_file(kConf + ".default"));
}

TEST_F(InstallTreeTest, TheDefaultConfigurationServesTheTree) {
    ASSERT_EQ(apachectl("start").exit_status, 0);

    // An HTTP/1.0 request with no Host header must return index.html byte for byte.
    auto page = http_request("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page) << "GET /";
    EXPECT_EQ(page->status, 200) << "GET /";
    EXPECT_EQ(page->body, read_file(kRoot + "/htdocs/index.html")) << "GET /";

    // With Content-Length 5 the server must echo exactly the five body bytes, and the query string
    // a=1 must not show in the body.
    auto echo = http_request("POST /echo?a=1 HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello");
    ASSERT_TRUE(echo) << "POST /echo";
    EXPECT_EQ(echo->status, 200) << "POST /echo";
    EXPECT_EQ(echo->body, "hello") << "POST /echo";

    EXPECT_NE(read_file(kRoot + "/logs/httpd.pid"), "") << "the pid file is under logs/";
    EXPECT_NE(read_file(kRoot + "/logs/error_log"), "") << "the error log is under logs/";
    veldgard::test::HttpConnection elsewhere;
    EXPECT_FALSE(elsewhere.connect(8080, "127.0.0.2")) << "it listens on 127.0.0.1 only";
}

TEST_F(InstallTreeTest, InstallingAgainKeepsTheConfigurationAndThePage) {
    const std::string shipped = read_file(kConf);
    const std::string configured = shipped + "ServerName www.example.org\n";
    const std::string page = kRoot + "/htdocs/index.html";
    write_file(kConf, configured);
    write_file(page, "our own site\n");
    // httpd.conf.default is deleted so the test can see that a second install writes it back while
    // the edited httpd.conf and index.html stay as they are.
    ASSERT_EQ(unlink((kConf + ".default").c_str()), 0);

    server_tree::install();
    EXPECT_EQ(read_file(kConf), configured);
    EXPECT_EQ(read_file(kConf + ".default"), shipped) << "the shipped file goes beside it";
    EXPECT_EQ(read_file(page), "our own site\n");
}

// The install replaces files under a running server, which must go on answering; a restart must
// then succeed.
TEST_F(InstallTreeTest, InstallingAgainLeavesARunningServerServing) {
    ASSERT_EQ(apachectl("start").exit_status, 0);
    server_tree::install();
    auto page = http_request("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(apachectl("restart").exit_status, 0) << "the new httpd takes over";
}

}  // namespace
