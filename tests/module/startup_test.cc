// The module's start-up in the stand-in server: it reads /etc/vrel/vrel.conf
// at start and at each restart, and only a good file switches it on and
// puts its token into the Server header.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "http_test.h"
#include "module_test_files.h"

namespace veldgard::test {
namespace {

const std::string kBase = "/etc/vrel";
const std::string kConf = kBase + "/vrel.conf";
const std::string kLog = kBase + "/vrel.log";
// The exact log texts that the tests expect, compared line by line.
const std::string kPermsLine =
    "Error: Invalid VREL config file, must have 0400 perms: /etc/vrel/vrel.conf";
const std::string kDisabledLine = "INFO: VREL   Disabled due to config errors.";

// Allows only GET and HEAD, so a PUT to a running module gets 403. kAllowPost allows only POST.
const char kAllowGet[] = "<CHECK Method>\nEnabled 1\nMethod GET\nMethod HEAD\n</CHECK>\n";
const char kAllowPost[] = "<CHECK Method>\nEnabled 1\nMethod POST\n</CHECK>\n";

// The sandbox mounts a tmpfs of its own over the base directory; nothing
// here may touch the machine's real one.
bool base_is_private() {
    // Checked before SetUp deletes anything under the base directory.
    struct statfs fs;
    return statfs(kBase.c_str(), &fs) == 0 && fs.f_type == 0x01021994;  // tmpfs
}

// Writes the text first, then sets owner root:root and the given mode. The module's verdict
// depends on both, and chown to 0 needs the sandbox's privileges.
void write_conf(const std::string &text, mode_t mode) {
    write_whole(kConf, text);
    ASSERT_EQ(chown(kConf.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(kConf.c_str(), mode), 0);
}

class ModuleStartupTest : public ::testing::Test {
   protected:
    // Empties the base directory so no log or conf file is left over from an earlier test.
    // ClearModuleList followed by AddModule puts mod_vrel.c back in the active module list.
    void SetUp() override {
        ASSERT_TRUE(base_is_private()) << "run inside tests/sandbox";
        for (const auto &entry : std::filesystem::directory_iterator(kBase)) {
            std::filesystem::remove_all(entry.path());
        }
        root.write_file("htdocs/index.html", "<p>index</p>\n");
        root.write_config(std::string("Port 8080\nServerName vrel.test\nTimeout 5\n"
                                      "LoadModule vrel_module ") +
                          MOD_VREL_PATH + "\nClearModuleList\nAddModule mod_vrel.c\n");
    }

    void start() { ASSERT_TRUE(httpd.start(root)) << httpd.failure(); }

    static HttpResponse get(const std::string &method = "GET") {
        return http_request(method + " /index.html HTTP/1.0\r\n\r\n").value_or(HttpResponse{});
    }

    // "(none)" tells a missing Server header apart from a header without the token.
    static std::string server_header() {
        HttpResponse response = get();
        const std::string *server = response.header("Server");
        return server == nullptr ? "(none)" : *server;
    }

    ServerRoot root;
    Httpd httpd;
};

bool has_token(const std::string &server) {
    return server.find("VREL/2.00") != std::string::npos;
}

TEST_F(ModuleStartupTest, GoodConfigurationSwitchesTheModuleOn) {
    write_conf(kAllowGet, 0400);
    start();
    EXPECT_TRUE(has_token(server_header())) << server_header();
    EXPECT_FALSE(file_exists(kLog)) << "no line logged";
    EXPECT_EQ(get("PUT").status, 403) << "the module inspects requests";
}

TEST_F(ModuleStartupTest, RefusedConfigurationSwitchesTheModuleOff) {
    write_conf(kAllowGet, 0644);
    start();
    EXPECT_FALSE(has_token(server_header())) << server_header();
    EXPECT_EQ(logged_messages(kLog),
              (std::vector<std::string>{kPermsLine, kDisabledLine, kPermsLine, kDisabledLine}))
        << "the missing log is created, reason first, by each of the start's two inits";
    EXPECT_NE(get("PUT").status, 403) << "the module inspects nothing";
}

TEST_F(ModuleStartupTest, AppendsToTheInstalledLog) {
    write_whole(kLog, "#VREL LOG FILE\n");
    // An empty file at 0440 is refused; the mode, not the contents, decides.
    write_conf("", 0440);
    start();
    EXPECT_EQ(logged_messages(kLog),
              (std::vector<std::string>{"#VREL LOG FILE", kPermsLine, kDisabledLine, kPermsLine,
                                        kDisabledLine}));
}

TEST_F(ModuleStartupTest, MissingBaseDirectoryLeavesTheModuleOff) {
    // Removes the private mount and the directory itself. Both are restored before any EXPECT
    // runs, which is why the header and the existence check are captured before the server stops.
    ASSERT_EQ(umount2(kBase.c_str(), 0), 0);
    ASSERT_EQ(rmdir(kBase.c_str()), 0);
    start();
    std::string server = server_header();
    bool created = file_exists(kBase);
    httpd.stop();
    ASSERT_EQ(mkdir(kBase.c_str(), 0755), 0);
    ASSERT_EQ(mount("veldgard-fixed", kBase.c_str(), "tmpfs", 0, "mode=0755"), 0);

    EXPECT_FALSE(has_token(server)) << server;
    EXPECT_NE(server, "(none)") << "the server answers";
    EXPECT_FALSE(created) << "nothing is created";
}

TEST_F(ModuleStartupTest, RestartRereadsTheFile) {
    write_conf(kAllowGet, 0400);
    start();
    EXPECT_EQ(get("GET").status, 200) << "first settings";
    EXPECT_EQ(get("POST").status, 403) << "first settings";

    // Makes the read-only file writable so write_conf can rewrite it.
    ASSERT_EQ(chmod(kConf.c_str(), 0600), 0);
    write_conf(kAllowPost, 0400);
    ASSERT_TRUE(httpd.restart()) << httpd.failure();
    EXPECT_EQ(get("GET").status, 403) << "settings after the restart";
    EXPECT_TRUE(has_token(server_header())) << "on after the restart";

    ASSERT_EQ(chmod(kConf.c_str(), 0644), 0);
    ASSERT_TRUE(httpd.restart()) << httpd.failure();
    EXPECT_FALSE(has_token(server_header())) << "off after the second restart";
    EXPECT_EQ(get("GET").status, 200) << "off after the second restart";

    // Three blocks: POST under the first settings, then GET after the restart, then the GET inside
    // server_header, which POST-only settings also refuse. The second restart logs the refusal
    // once.
    const std::string blocked = "ERROR: Method not allowed in request from 127.0.0.1";
    EXPECT_EQ(logged_messages(kLog),
              (std::vector<std::string>{blocked, blocked, blocked, kPermsLine, kDisabledLine}));
}

}  // namespace
}  // namespace veldgard::test
