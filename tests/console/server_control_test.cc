// Enable, Disable and Restart against tools that record how they were run,
// with HOME in a fresh directory: the messages, the command lines, and the
// tool paths as the rc file gives them.

#include "gui_session.h"
#include "main_window.h"
#include "server_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using Handler = void (*)(GtkWidget *, gpointer);

class ServerControl : public ::testing::Test {
   protected:
    void SetUp() override { use_gtk_display(); }
    void TearDown() override { close_message_boxes(); }

    // A tool in dir that appends its arguments to the calls file, one run a
    // line, and ends with the status that `exits` gives for its first
    // argument ("stop", "start" or anything else).
    std::string make_tool(const std::string &dir, const std::string &exits) {
        // The script writes "$*", all arguments joined by blanks, to the calls file; an argument
        // no pattern in `exits` matches leaves the script with status 0.
        std::filesystem::create_directories(dir);
        std::string path = dir + "/tool";
        write_file(path, "#!/bin/sh\necho \"$*\" >> '" + calls_path() + "'\ncase \"$1\" in\n" +
                             exits + "\nesac\n");
        // 0755 lets the handlers run the script.
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string make_tool(const std::string &exits) {
        // Every call in one test writes the same home/bin/tool, so each case replaces the previous
        // case's tool.
        return make_tool(home.path() + "/bin", exits);
    }

    // read_file gives "" when the file is absent, which the cases use to mean the tool never ran.
    std::string calls_path() const { return home.path() + "/calls"; }
    std::string calls() const { return read_file(calls_path()); }

    // The messages that running handler left, the boxes closed afterwards.
    static std::vector<std::string> messages_of(Handler handler) {
        close_message_boxes();
        handler(nullptr, nullptr);
        return message_texts();
    }

    TemporaryHome home;
};

TEST_F(ServerControl, WithoutToolPathsEachActionNamesItsInvalidPath) {
    struct Case {
        const char *name;
        std::string rc;
    };
    // No rc file and two empty lines must give the same messages.
    const Case cases[] = {{"no rc file", ""}, {"empty lines", "\n\n"}};
    for (const Case &row : cases) {
        // Cases run in order: the first relies on the fresh HOME having no rc file, which the
        // second then writes.
        if (!row.rc.empty()) {
            write_file(home.rc_path(), row.rc);
        }
        // Only the enable message lacks the "Error: " prefix and the final period.
        EXPECT_EQ(messages_of(on_enable_clicked), std::vector<std::string>{"Invalid apxs path"})
            << row.name;
        EXPECT_EQ(messages_of(on_disable_clicked),
                  std::vector<std::string>{"Error: Invalid apxs path."})
            << row.name;
        EXPECT_EQ(messages_of(on_restart_clicked),
                  std::vector<std::string>{"Error: Invalid apachectl path."})
            << row.name;
    }
}

TEST_F(ServerControl, EnableAndDisableRunApxsOnTheInstalledModule) {
    struct Case {
        const char *name;
        Handler handler;
        int status;
        std::string message, call;
    };
    // Any nonzero status counts as failure, as status 3 shows; enable passes -a and disable -A
    // with the same module path.
    const Case cases[] = {
        {"enable", on_enable_clicked, 0, "Veldgard enabled. Please restart the Web Server.",
         "-n vrel -i -a /etc/vrel/mod_vrel.so\n"},
        {"enable failing", on_enable_clicked, 1, "Error: enabling Veldgard.",
         "-n vrel -i -a /etc/vrel/mod_vrel.so\n"},
        {"disable", on_disable_clicked, 0, "Veldgard disabled. Please restart the Web Server.",
         "-n vrel -i -A /etc/vrel/mod_vrel.so\n"},
        {"disable failing", on_disable_clicked, 3, "Error: Unable to disable Veldgard.",
         "-n vrel -i -A /etc/vrel/mod_vrel.so\n"},
    };
    for (const Case &row : cases) {
        // The "*)" pattern makes every run exit with the case's status.
        std::string apxs = make_tool("*) exit " + std::to_string(row.status) + ";;");
        write_file(home.rc_path(), apxs + "\n");
        // Removing the calls file leaves only this case's runs in it.
        std::remove(calls_path().c_str());
        EXPECT_EQ(messages_of(row.handler), std::vector<std::string>{row.message}) << row.name;
        EXPECT_EQ(calls(), row.call) << row.name;
    }
}

TEST_F(ServerControl, RestartStopsThenStartsAndStopsAtAFailedStop) {
    struct Case {
        const char *name;
        std::string exits, message, calls;
    };
    // A failed stop means start is never run, so the calls file holds only "stop"; a failed start
    // follows a stop that ran.
    const Case cases[] = {
        {"restart", "*) exit 0;;", "Web server successfully restarted!", "stop\nstart\n"},
        {"stop failing", "stop) exit 1;;", "Error: Unable to stop the Web server.", "stop\n"},
        {"start failing", "start) exit 1;;", "Error: Unable to start the Web server.",
         "stop\nstart\n"},
    };
    for (const Case &row : cases) {
        // Restart reads only the second line; the first names no tool and is not used.
        write_file(home.rc_path(), "/no/apxs\n" + make_tool(row.exits) + "\n");
        std::remove(calls_path().c_str());
        EXPECT_EQ(messages_of(on_restart_clicked), std::vector<std::string>{row.message})
            << row.name;
        EXPECT_EQ(calls(), row.calls) << row.name;
    }
}

TEST_F(ServerControl, ToolPathIsTakenLiterallyWithoutTheBlanksAroundIt) {
    // A directory name with a quote, blanks, $(...) and ";" must be run as the literal path: the
    // recorded call shows the tool itself ran with the usual arguments.
    std::string apxs = make_tool(home.path() + "/it's a $(dir) ;", "*) exit 0;;");
    // Blanks and tabs around the path are dropped before it is run.
    write_file(home.rc_path(), "  " + apxs + " \t\n");
    EXPECT_EQ(messages_of(on_enable_clicked),
              std::vector<std::string>{"Veldgard enabled. Please restart the Web Server."});
    EXPECT_EQ(calls(), "-n vrel -i -a /etc/vrel/mod_vrel.so\n");
    EXPECT_EQ(messages_of(on_restart_clicked),
              std::vector<std::string>{"Error: Invalid apachectl path."})
        << "the rc file has one line";

    // A path naming no program is not an invalid path: disable tries to run it and reports that it
    // failed.
    write_file(home.rc_path(), home.path() + "/no such tool\n");
    EXPECT_EQ(messages_of(on_disable_clicked),
              std::vector<std::string>{"Error: Unable to disable Veldgard."});

    // Blanks are a path, though one that names no program.
    write_file(home.rc_path(), "  \n\t\n");
    EXPECT_EQ(messages_of(on_enable_clicked), std::vector<std::string>{"Error: enabling Veldgard."})
        << "blank apxs path";
    EXPECT_EQ(messages_of(on_restart_clicked),
              std::vector<std::string>{"Error: Unable to stop the Web server."})
        << "blank apachectl path";
}

TEST_F(ServerControl, CommandLineThatWouldNotFitIsRefused) {
    // A tool whose path has exactly `length` characters.
    auto tool_of_length = [this](std::string::size_type length) {
        std::string dir = home.path() + "/" + std::to_string(length);
        dir.resize(length - std::string("/tool").size(), 'd');
        return make_tool(dir, "*) exit 0;;");
    };
    struct Case {
        const char *name;
        Handler handler;
        int rc_line;
        std::string::size_type length;
        std::string message, calls;
    };
    // apxs paths are accepted up to 90 characters and apachectl paths up to 120; one more is
    // refused before anything runs, so the calls file stays "".
    const Case cases[] = {
        {"apxs of 90", on_enable_clicked, 0, 90, "Veldgard enabled. Please restart the Web Server.",
         "-n vrel -i -a /etc/vrel/mod_vrel.so\n"},
        {"apxs of 91", on_enable_clicked, 0, 91, "Error: apxs path too long.", ""},
        {"apachectl of 120", on_restart_clicked, 1, 120, "Web server successfully restarted!",
         "stop\nstart\n"},
        {"apachectl of 121", on_restart_clicked, 1, 121, "Error: apachectl path too long.", ""},
    };
    for (const Case &row : cases) {
        std::string tool = tool_of_length(row.length);
        ASSERT_EQ(tool.size(), row.length) << row.name;
        // rc_line 0 puts the tool on the apxs line; otherwise it goes on the apachectl line, after
        // an apxs path that is not used.
        write_file(home.rc_path(), row.rc_line == 0 ? tool + "\n" : "/no/apxs\n" + tool + "\n");
        std::remove(calls_path().c_str());
        EXPECT_EQ(messages_of(row.handler), std::vector<std::string>{row.message}) << row.name;
        EXPECT_EQ(calls(), row.calls) << row.name;
    }
}

// The main window's buttons and menu rows, on an empty HOME.
TEST_F(ServerControl, ButtonsAndMenuRowsRunTheActions) {
    create_main_window();
    // The menu bar was built by an item factory, through which the rows are found by path.
    GtkItemFactory *menu =
        gtk_item_factory_from_widget(find_widget(main_window, GTK_TYPE_MENU_BAR));
    ASSERT_NE(menu, nullptr);
    struct Case {
        const char *button;  // or null
        const char *row;     // or null
        std::string message;
    };
    const Case cases[] = {
        {"Enable Veldgard", "/Action/Enable Veldgard", "Invalid apxs path"},
        {"Disable Veldgard", "/Action/Disable Veldgard", "Error: Invalid apxs path."},
        {"Restart WebServer", nullptr, "Error: Invalid apachectl path."},
    };
    for (const Case &row : cases) {
        close_message_boxes();
        // With an empty HOME each action fails on its invalid path, so its message shows that the
        // button ran that action.
        gtk_button_clicked(GTK_BUTTON(find_button(main_window, row.button)));
        EXPECT_EQ(message_texts(), std::vector<std::string>{row.message}) << row.button;
        if (row.row != nullptr) {
            close_message_boxes();
            // The boxes are closed between button and row, so each of them must raise its own
            // message.
            gtk_menu_item_activate(GTK_MENU_ITEM(gtk_item_factory_get_item(menu, row.row)));
            EXPECT_EQ(message_texts(), std::vector<std::string>{row.message}) << row.row;
        }
    }
    // The Options row must open exactly one dialog; it is cancelled and the main window destroyed
    // before the test ends.
    gtk_menu_item_activate(GTK_MENU_ITEM(gtk_item_factory_get_item(menu, "/Action/Options")));
    std::vector<GtkWidget *> dialogs = visible_windows("Options Veldgard");
    ASSERT_EQ(dialogs.size(), 1u) << "/Action/Options";
    gtk_button_clicked(GTK_BUTTON(find_button(dialogs.front(), "Cancel")));
    gtk_widget_destroy(main_window);
}

}  // namespace
