// Enable, Disable and Restart with the real apxs and apachectl of a server
// tree installed in the sandbox, on the filter module itself, with the tool
// paths in the rc file of a fresh HOME.

#include "gui_session.h"
#include "http_test.h"
#include "server_control.h"
#include "server_tree.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using veldgard::test::http_request;
using veldgard::test::milliseconds;
using veldgard::test::wait_for_port;

// The filter module as the sandbox holds it; Enable installs a copy into the server tree's
// libexec.
const std::string kModule = "/etc/vrel/mod_vrel.so";
const std::string kSettings = "/etc/vrel/vrel.conf";
const std::string kLog = "/etc/vrel/vrel.log";
// The line Enable appends to the server's conf; Disable keeps it but puts "#" before it.
const std::string kLoadLine = "LoadModule vrel_module libexec/mod_vrel.so\n";
// A request whose query holds a forbidden word: 403 while the check is on, 200 while it is off.
const std::string kAttack = "GET /index.html?file=/etc/passwd HTTP/1.0\r\n\r\n";

class ServerActions : public server_tree::InstalledTree {
   protected:
    void SetUp() override {
        use_gtk_display();
        InstalledTree::SetUp();
        write_file(kModule, read_file(VREL_MODULE));
        // The log as the installer leaves it: the server's user writes it.
        write_file(kLog, "#VREL LOG FILE\n");
        // The log is handed to the "nobody" user; SetUp fails when that user does not exist.
        const passwd *server_user = getpwnam("nobody");
        ASSERT_NE(server_user, nullptr);
        ASSERT_EQ(chown(kLog.c_str(), server_user->pw_uid, server_user->pw_gid), 0);
        write_settings(read_file(DEFAULT_SETTINGS));
        // The rc file's two lines, the apxs path then the apachectl path, name the tree's real
        // tools.
        write_file(home.rc_path(), server_tree::kApxs + "\n" + server_tree::kApachectl + "\n");
    }
    void TearDown() override {
        close_message_boxes();
        InstalledTree::TearDown();
    }

    // The settings as the module accepts them: owned by root, mode 0400.
    static void write_settings(const std::string &text) {
        write_file(kSettings, text);
        // Mode 0400 leaves the settings readable only by their owner.
        chmod(kSettings.c_str(), 0400);
    }
    // Turns only the ForbiddenWords check's "Enabled 1" into "Enabled 0"; the settings come back
    // unchanged when that exact text is absent.
    static std::string without_forbidden_words(std::string settings) {
        const std::string on = "<CHECK ForbiddenWords>\nEnabled 1\n";
        std::string::size_type at = settings.find(on);
        return at == std::string::npos
                   ? settings
                   : settings.replace(at, on.size(), "<CHECK ForbiddenWords>\nEnabled 0\n");
    }

    static std::vector<std::string> messages_of(void (*handler)(GtkWidget *, gpointer)) {
        close_message_boxes();
        // Calls the handler as a click would, with null widget and data; the boxes are closed
        // first, so only this call's messages are returned.
        handler(nullptr, nullptr);
        return message_texts();
    }

    static int status_of(const std::string &request) {
        auto response = http_request(request);
        // 0 stands for no response at all, apart from any HTTP status.
        return response ? response->status : 0;
    }

    TemporaryHome home;
};

TEST_F(ServerActions, EnableAddsTheActiveModuleLineAndDisableCommentsItOut) {
    const std::string shipped = read_file(server_tree::kConf);
    EXPECT_EQ(messages_of(on_enable_clicked),
              std::vector<std::string>{"Veldgard enabled. Please restart the Web Server."});
    EXPECT_EQ(read_file(server_tree::kConf), shipped + kLoadLine) << "enabled";
    EXPECT_EQ(read_file(server_tree::kLibexec + "/mod_vrel.so"), read_file(kModule))
        << "the module installed";

    EXPECT_EQ(messages_of(on_disable_clicked),
              std::vector<std::string>{"Veldgard disabled. Please restart the Web Server."});
    EXPECT_EQ(read_file(server_tree::kConf), shipped + "#" + kLoadLine) << "disabled";

    std::remove(kModule.c_str());
    EXPECT_EQ(messages_of(on_enable_clicked), std::vector<std::string>{"Error: enabling Veldgard."})
        << "no module to install";
    EXPECT_EQ(read_file(server_tree::kConf), shipped + "#" + kLoadLine) << "left as it was";
}

TEST_F(ServerActions, RestartMakesTheServerReadTheChangedSettings) {
    // Enable first puts the LoadModule line in place for the server that apachectl starts.
    ASSERT_EQ(messages_of(on_enable_clicked).size(), 1u);
    write_settings(without_forbidden_words(read_file(DEFAULT_SETTINGS)));
    auto start = server_tree::apachectl("start");
    ASSERT_EQ(start.exit_status, 0) << start.output;
    ASSERT_TRUE(wait_for_port(8080));
    EXPECT_EQ(status_of(kAttack), 200) << "forbidden words switched off";

    write_settings(read_file(DEFAULT_SETTINGS));
    // Changing the settings file alone does not change a running server.
    EXPECT_EQ(status_of(kAttack), 200) << "the running server keeps its settings";
    EXPECT_EQ(messages_of(on_restart_clicked),
              std::vector<std::string>{"Web server successfully restarted!"});
    ASSERT_TRUE(wait_for_port(8080)) << "started again";
    // After the restart the module refuses the request and, writing as the server's user, logs it.
    EXPECT_EQ(status_of(kAttack), 403) << "forbidden words switched on by the restart";
    EXPECT_NE(read_file(kLog).find("ERROR: Forbidden word found in request from 127.0.0.1"),
              std::string::npos)
        << read_file(kLog);
}

TEST_F(ServerActions, FailingStopShowsOnlyItsMessageAndStartsNothing) {
    ASSERT_EQ(messages_of(on_enable_clicked).size(), 1u);
    // No server is running, so stop fails, and the handler shows only the stop message without
    // trying start.
    EXPECT_EQ(messages_of(on_restart_clicked),
              std::vector<std::string>{"Error: Unable to stop the Web server."})
        << "no server running";
    // The port staying closed for 1.5 s shows that start was not run.
    EXPECT_FALSE(wait_for_port(8080, milliseconds(1500))) << "nothing started";
}

}  // namespace
