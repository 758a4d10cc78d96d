// The whole system as an administrator meets it: the distribution directory
// installed with the installer's defaults into the stand-in Apache, requests
// filtered over HTTP, and a change saved in the console that is in force
// once the console has restarted the web server.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_file.h"
#include "config_page.h"
#include "gtk_display.h"
#include "http_test.h"
#include "installation.h"
#include "main_window.h"
#include "server_control.h"

namespace {

using namespace testing_installation;

const char apachectl[] = "/usr/local/apache/bin/apachectl";
const char traversal[] = "/index.html?file=../../notes.txt";

// One HTTP/1.0 GET to the server on 127.0.0.1:8080; status 0 without an
// answer.
veldgard::test::HttpResponse http_get(const std::string &target) {
    return veldgard::test::http_request("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
        .value_or(veldgard::test::HttpResponse{});
}

// The log lines that came after the first `known` ones.
std::vector<std::string> log_lines_after(std::size_t known) {
    std::vector<std::string> lines;
    std::string log = read_file("/etc/vrel/vrel.log");
    for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
        end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end;
        lines.push_back(log.substr(start, end - start));
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(known, lines.size())));
    return lines;
}

std::size_t log_line_count() {
    return log_lines_after(0).size();
}

// Stops the web server however the test ends: nothing may outlive it.
struct running_server {
    ~running_server() { std::system((std::string(apachectl) + " stop >/dev/null 2>&1").c_str()); }
};

// The texts of the message boxes the console shows, which the administrator
// then closes.
std::vector<std::string> take_console_messages() {
    run_pending_events();
    std::vector<std::string> texts;
    for (GtkWidget *box : visible_windows("Warning")) {
        texts.push_back(label_text(gtk_bin_get_child(GTK_BIN(box))));
        close_window(box);
    }
    run_pending_events();
    return texts;
}

// The console as its program starts it, on a private display; the rc file
// in home names the installed server's tools.
void start_console(const std::string &home) {
    std::filesystem::create_directories(home);
    write_file(home + "/.dorvadminrc",
               "/usr/local/apache/bin/apxs\n/usr/local/apache/bin/apachectl\n");
    setenv("HOME", home.c_str(), 1);
    use_gtk_display();
    config_read_file(vrel_config_path);
    create_main_window();
    gtk_widget_show(main_window);
    run_pending_events();
}

TEST(WholeSystem, InstalledFromTheDistributionItFiltersAndTakesTheConsolesChanges) {
    require_sandbox();
    remove_installation();
    ASSERT_TRUE(install_server_tree());
    std::string output;
    ASSERT_EQ(install_with_defaults(output), 0) << output;

    running_server server;
    ASSERT_EQ(std::system((std::string(apachectl) + " start").c_str()), 0);
    ASSERT_TRUE(veldgard::test::wait_for_port(8080));

    std::size_t known = log_line_count();
    veldgard::test::HttpResponse plain = http_get("/index.html");
    EXPECT_EQ(plain.status, 200) << "a plain page passes";
    veldgard::test::HttpResponse stopped = http_get(traversal);
    EXPECT_EQ(stopped.status, 403) << "a traversal is stopped";
    EXPECT_NE(stopped.body.find("<HEaD><TITlE>ERROR: Directory Traversal Request</TiTLE></HEAD>\n"),
              std::string::npos)
        << stopped.body;
    EXPECT_NE(stopped.body.find("Site secured by <B>Veldgard -- VREL/2.00</B>\n"),
              std::string::npos)
        << stopped.body;
    std::vector<std::string> logged = log_lines_after(known);
    ASSERT_EQ(logged.size(), 1u) << "one log line for the stopped request";
    EXPECT_TRUE(std::regex_match(
        logged[0], std::regex(R"(\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\] )"
                              R"(ERROR: Directory Traversal Request from 127\.0\.0\.1)")))
        << logged[0];

    // The administrator switches directory traversal off in the console,
    // saves, and restarts the web server from it.
    start_console("/usr/local/share/vrel-admin");
    gtk_list_select_item(GTK_LIST(protections_list), 1);
    ASSERT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(enabled_button)))
        << "the default configuration has traversal on";
    gtk_button_clicked(GTK_BUTTON(enabled_button));
    config_write_file(nullptr, nullptr);
    EXPECT_EQ(take_console_messages(),
              std::vector<std::string>{"Configuration successfully saved!"});
    on_restart_clicked(nullptr, nullptr);
    EXPECT_EQ(take_console_messages(),
              std::vector<std::string>{"Web server successfully restarted!"});

    struct stat conf {};
    ASSERT_EQ(stat("/etc/vrel/vrel.conf", &conf), 0);
    EXPECT_EQ(conf.st_mode & 07777, 0400u) << "the saved file keeps its mode";
    EXPECT_EQ(conf.st_uid, 0u) << "and its owner, so the module accepts it";
    EXPECT_NE(read_file("/etc/vrel/vrel.conf").find("<CHECK DotDot>\nEnabled 0\n"),
              std::string::npos);

    ASSERT_TRUE(veldgard::test::wait_for_port(8080));
    known = log_line_count();
    EXPECT_EQ(http_get(traversal).status, 200) << "with traversal off the request passes";
    EXPECT_EQ(log_lines_after(known), std::vector<std::string>{}) << "and leaves no log line";
}

}  // namespace
