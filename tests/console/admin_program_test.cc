// The real dorv-admin on a private X server, driven from outside: the way
// in through the splash, the ways out and their exit statuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "http_test.h"
#include "test_files.h"
#include "x_client.h"
#include "xvfb_server.h"

namespace {

// Titles by which the tests look windows up: the splash first, then the main window that replaces
// it.
const char kSplashTitle[] = "Veldgard Admin GUI";
const char kMainTitle[] = "Veldgard Admin GUI 2.00 for Apache Web Server";
const char kConfigPath[] = "/etc/vrel/vrel.conf";
// Upper bounds in milliseconds; ChildProcess::wait_for_exit returns as soon as the program ends,
// so the exit wait costs only the time the program takes.
constexpr int kWindowTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 20000;

// Reinstalled before every test, like the settings file, so each run of the program starts on the
// installer's files.
const char kLogPath[] = "/etc/vrel/vrel.log";

// The mode is set after the text is written, so it holds whatever mode write_file created the file
// with. An ASSERT failure here returns from this helper only, not from the calling SetUp.
void install_file(const char *path, const char *text, mode_t mode) {
    write_file(path, text);
    ASSERT_EQ(chmod(path, mode), 0) << path;
}

const char kXdotool[] = "/usr/bin/xdotool";

// Runs an X tool on the test's display; its exit status.
int x_tool(const std::string &program, const std::vector<std::string> &args) {
    // The tools find the test's display through DISPLAY, which SetUpTestSuite exports before any
    // test runs.
    return veldgard::test::run_command(program, args).exit_status;
}

// X tools take a window as its numeric id in decimal, which is the form this gives.
std::string window_id(Window window) {
    return std::to_string(window);
}

class AdminProgram : public testing::Test {
   protected:
    // One virtual X server serves the whole suite, and each test gets its own client in SetUp. The
    // artifact directory may already exist, so a failing mkdir is ignored.
    static void SetUpTestSuite() {
        server_ = std::make_unique<XvfbServer>();
        // For the X tools that the tests run.
        setenv("DISPLAY", display().c_str(), 1);
        mkdir(DORV_ARTIFACT_DIR, 0755);
    }
    // Runs after the last test, when every test's client is already gone.
    static void TearDownTestSuite() { server_.reset(); }

    // The settings file goes back to its installed text and mode 0400 before each test, because
    // one test saves over it and another removes it.
    void SetUp() override {
        x_ = std::make_unique<XClient>(display());
        ASSERT_TRUE(x_->connected());
        // As the installer leaves them.
        install_file(kConfigPath, "<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 1024\n</CHECK>\n", 0400);
        install_file(kLogPath, "#VREL LOG FILE\n", 0644);
    }

    static const std::string &display() { return server_->display(); }

    // The program is started with DISPLAY set to the test server, so its windows show there.
    std::unique_ptr<ChildProcess> start_admin() {
        return std::make_unique<ChildProcess>(std::vector<std::string>{DORV_ADMIN_PROGRAM},
                                              display());
    }

    // Waits out the splash; the main window as it is then shown.
    WindowState main_window_after_splash() {
        // This is EXPECT rather than ASSERT because a fatal failure would only leave this helper,
        // so each caller asserts viewable itself.
        WindowState main = x_->wait_for_viewable(kMainTitle, kWindowTimeoutMs);
        EXPECT_TRUE(main.viewable) << "main window shown";
        return main;
    }

    void screenshot(Window window, const std::string &name) {
        std::string path = std::string(DORV_ARTIFACT_DIR) + "/" + name;
        // A failed capture is reported but lets the test go on.
        EXPECT_EQ(x_tool("/usr/bin/import", {"-window", window_id(window), path}), 0) << path;
    }

    std::unique_ptr<XClient> x_;
    static std::unique_ptr<XvfbServer> server_;
};

std::unique_ptr<XvfbServer> AdminProgram::server_;

TEST_F(AdminProgram, SplashThenMainWindowThenCloseEndsWithStatusZero) {
    auto admin = start_admin();
    // The splash must be viewable at 370 by 240 while the main window is not yet shown.
    WindowState splash = x_->wait_for_viewable(kSplashTitle, kWindowTimeoutMs);
    ASSERT_TRUE(splash.viewable) << "splash shown first";
    EXPECT_EQ(splash.width, 370);
    EXPECT_EQ(splash.height, 240);
    EXPECT_FALSE(x_->find(kMainTitle).viewable) << "main window hidden behind the splash";
    screenshot(splash.id, "splash.png");

    WindowState main = main_window_after_splash();
    ASSERT_TRUE(main.viewable);
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 500);
    EXPECT_FALSE(x_->find(kSplashTitle).viewable) << "splash gone with the main window shown";
    screenshot(main.id, "main_window.png");

    // Closing the main window through a delete request must end the program with status 0.
    x_->send_delete(main.id);
    EXPECT_EQ(admin->wait_for_exit(kExitTimeoutMs), 0) << admin->error_output();
}

TEST_F(AdminProgram, ActionExitEndsWithStatusZero) {
    auto admin = start_admin();
    WindowState main = main_window_after_splash();
    ASSERT_TRUE(main.viewable);

    // The menu opens as a window of its own, so it shows as one more viewable window. The click at
    // 30,13 inside the main window is what opens it.
    int windows_before = x_->viewable_count();
    ASSERT_EQ(
        x_tool(kXdotool, {"mousemove", "--window", window_id(main.id), "30", "13", "click", "1"}),
        0);
    ASSERT_TRUE(x_->wait_for_viewable_count(windows_before + 1, kWindowTimeoutMs))
        << "the Action menu opens";
    // Captured from the root window, because the open menu lies outside the main window.
    screenshot(DefaultRootWindow(x_->display()), "action_menu.png");
    // Up from no selection reaches the last row, "Exit".
    ASSERT_EQ(x_tool(kXdotool, {"key", "Up", "Return"}), 0);
    EXPECT_EQ(admin->wait_for_exit(kExitTimeoutMs), 0) << admin->error_output();
}

// What the console writes for the file of SetUp: every key the file lacks
// is saved as 0, NopNumber included.
const char kSavedText[] =
    "<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 1024\r\nMaxSizeGet 0\nMaxSizePost 0\n</CHECK>\n\n"
    "<CHECK DotDot>\nEnabled 0\nCheckUri 0\nCheckHeaders 0\nCheckGetArgs 0\nCheckPostArgs 0\n"
    "</CHECK>\n\n"
    "<CHECK LongHeaders>\nEnabled 0\nMaxSizeKey 0\nMaxSizeValue 0\n</CHECK>\n\n"
    "<CHECK ForbiddenWords>\nEnabled 0\nCheckUri 0\nCheckHeaders 0\nCheckGetArgs 0\n"
    "CheckPostArgs 0\n</CHECK>\n\n"
    "<CHECK Shellcodes>\r\nEnabled 0\r\nCheckUri 0\r\nCheckHeaders 0\r\nCheckGetArgs 0\r\n"
    "CheckPostArgs 0\nNopNumber 0\n</CHECK>\n\n"
    "<CHECK Printable>\nEnabled 0\nCheckUri 0\nCheckHeaders 0\nCheckGetArgs 0\n"
    "CheckPostArgs 0\n</CHECK>\n\n"
    "<CHECK Method>\nEnabled 0\n</CHECK>\n\n";

TEST_F(AdminProgram, SaveConfigurationRewritesTheFileAndSaysSo) {
    auto admin = start_admin();
    WindowState main = main_window_after_splash();
    ASSERT_TRUE(main.viewable);
    ASSERT_FALSE(x_->find("Warning").viewable) << "no message at start";

    // "Save Configuration" is the third button of the left column.
    ASSERT_EQ(
        x_tool(kXdotool, {"mousemove", "--window", window_id(main.id), "75", "122", "click", "1"}),
        0);
    // The save is answered by a box titled Warning. The test checks its text only through its size
    // of 364 by 130.
    WindowState box = x_->wait_for_viewable("Warning", kWindowTimeoutMs);
    ASSERT_TRUE(box.viewable) << "a message box answers the save";
    EXPECT_EQ(box.width, 364) << "\"Configuration successfully saved!\"";
    EXPECT_EQ(box.height, 130);
    // The file must be rewritten to kSavedText yet keep mode 0400.
    EXPECT_EQ(read_file(kConfigPath), kSavedText);
    struct stat st;
    ASSERT_EQ(stat(kConfigPath, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u) << "the installed file's mode stays";

    x_->send_delete(box.id);
    ASSERT_TRUE(x_->wait_until_gone("Warning", kWindowTimeoutMs));
    // Closing the box must not end the program; only closing the main window does.
    EXPECT_TRUE(admin->running()) << "closing the box leaves the console running";
    x_->send_delete(main.id);
    EXPECT_EQ(admin->wait_for_exit(kExitTimeoutMs), 0) << admin->error_output();
}

TEST_F(AdminProgram, WithoutDisplayEndsWithStatusOne) {
    // An empty display starts the program without DISPLAY. It then cannot reach any X server and
    // must end with status 1 and say so on standard error.
    ChildProcess admin({DORV_ADMIN_PROGRAM}, "");
    EXPECT_EQ(admin.wait_for_exit(kExitTimeoutMs), 1);
    EXPECT_NE(admin.error_output().find("cannot open display"), std::string::npos)
        << admin.error_output();
}

TEST_F(AdminProgram, UnreadableSettingsEndWithStatus255BeforeTheMainWindow) {
    // With the settings file gone, the program must fail before it builds its main window.
    ASSERT_EQ(remove(kConfigPath), 0);
    auto admin = start_admin();
    bool main_seen = false;
    // Polled every 10 ms while the program runs, so that a main window shown only briefly is still
    // noticed.
    while (admin->running()) {
        main_seen = main_seen || x_->find(kMainTitle).id != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(main_seen) << "no main window is built";
    EXPECT_EQ(admin->wait_for_exit(kExitTimeoutMs), 255);
    // The error text is compared whole, so nothing else may be written to standard error before or
    // after it.
    EXPECT_EQ(admin->error_output(), "Error: Unable to open /etc/vrel/vrel.conf for reading.\n");
}

}  // namespace
