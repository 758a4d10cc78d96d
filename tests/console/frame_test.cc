// The console's frame in process: splash, main window, menu, message box,
// about window and the reading of the settings file.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "about_window.h"
#include "config_file.h"
#include "gtk_display.h"
#include "main_menu.h"
#include "main_window.h"
#include "message_box.h"
#include "settings.h"
#include "splash_window.h"

namespace {

const char kMainTitle[] = "Veldgard Admin GUI 2.00 for Apache Web Server";

// The settings file the console starts with in these tests.
const char kStartFile[] =
    "<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 2048\r\nMaxSizeGet 0x100\nMaxSizePost 010\n"
    "</CHECK>\n\n<CHECK Method>\nEnabled 2\nMethod GET\nMethod POST\n</CHECK>\n";

// mkstemp replaces the trailing XXXXXX in name with a unique suffix and creates the file, so
// returning name gives the real path of the file just written.
std::string write_temporary(const char *text) {
    char name[] = "/tmp/dorv-frame-test.XXXXXX";
    int fd = mkstemp(name);
    // fdopen takes over the descriptor, so the fclose below closes it as well.
    FILE *file = fdopen(fd, "w");
    fputs(text, file);
    fclose(file);
    return name;
}

// Lists only the direct children of container, in the order the container holds them.
std::vector<GtkWidget *> children(GtkWidget *container) {
    std::vector<GtkWidget *> found;
    // The returned list is owned by the caller, but the widgets in it are not referenced, so only
    // the list nodes are freed below.
    GList *list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *link = list; link != nullptr; link = link->next) {
        found.push_back(GTK_WIDGET(link->data));
    }
    g_list_free(list);
    return found;
}

// Reads the allocation after pumping events, since a window's size is set only once the X server
// has mapped and configured it.
GtkAllocation size_of(GtkWidget *window) {
    run_pending_events();
    return window->allocation;
}

class ConsoleFrame : public testing::Test {
   protected:
    // The start-up of main, up to its main loop.
    static void SetUpTestSuite() {
        // The display must exist before any widget is created.
        use_gtk_display();
        create_splash_window();
        std::string path = write_temporary(kStartFile);
        config_read_file(path.c_str());
        // The file is removed right after reading, so nothing outside the reader can see it.
        remove(path.c_str());
        create_main_window();
        run_pending_events();
    }
};

// The expected numbers follow C prefix rules: 0x100 is 256 and 010 is 8, while 2048 must survive
// the carriage return before its newline.
TEST_F(ConsoleFrame, ReaderFillsTheRecordWithoutDefaults) {
    EXPECT_EQ(vrel_conf.longurl_enabled, 1);
    EXPECT_EQ(vrel_conf.max_size_url, 2048) << "line ending in a carriage return";
    EXPECT_EQ(vrel_conf.max_size_get, 256) << "hexadecimal";
    EXPECT_EQ(vrel_conf.max_size_post, 8) << "octal";
    EXPECT_EQ(vrel_conf.method_enabled, 2) << "switch kept as read";
    ASSERT_EQ(vrel_conf.method_count, 2);
    EXPECT_STREQ(vrel_conf.methods[0], "GET");
    EXPECT_STREQ(vrel_conf.methods[1], "POST");
    // A field whose block is absent from the file stays at zero, which shows the reader applies no
    // defaults.
    EXPECT_EQ(vrel_conf.nop_number, 0) << "no Shellcodes block, no default of 90";
    EXPECT_EQ(vrel_conf.enabled, 0) << "no key sets the module switch";
}

TEST_F(ConsoleFrame, SplashStandsUntilItsTimerShowsTheMainWindow) {
    ASSERT_EQ(visible_windows("Veldgard Admin GUI").size(), 1u);
    GtkAllocation splash = size_of(splash_window);
    EXPECT_EQ(splash.width, 370);
    EXPECT_EQ(splash.height, 240);
    EXPECT_TRUE(visible_windows(kMainTitle).empty()) << "built hidden";

    // The weak pointer is nulled when the splash is finalized, which tells a hidden splash apart
    // from a destroyed one.
    GtkWidget *splash_alive = splash_window;
    g_object_add_weak_pointer(G_OBJECT(splash_window), reinterpret_cast<gpointer *>(&splash_alive));
    close_window(splash_window);
    run_pending_events();
    EXPECT_TRUE(visible_windows("Veldgard Admin GUI").empty()) << "closing hides the splash";
    EXPECT_NE(splash_alive, nullptr) << "closing does not destroy the splash";

    // A timeout callback that returns FALSE is removed by GLib, so this single call stands for the
    // only firing of the timer.
    EXPECT_FALSE(on_splash_timeout(nullptr)) << "the timer fires once";
    run_pending_events();
    EXPECT_EQ(splash_alive, nullptr) << "the timer destroys the splash";
    ASSERT_EQ(visible_windows(kMainTitle).size(), 1u);
    GtkAllocation main = size_of(main_window);
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 500);
}

TEST_F(ConsoleFrame, MenuHasItsRowsInOrder) {
    // 12 is the 2 titles plus 9 Action rows (separators included) plus 1 Help row.
    ASSERT_EQ(main_menu_item_count, 12u);
    // A fresh throwaway window keeps this menu apart from the main window's menu; it is destroyed
    // at the end.
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *menubar = nullptr;
    create_main_menu(window, &menubar);
    ASSERT_NE(menubar, nullptr);
    ASSERT_TRUE(GTK_IS_MENU_BAR(menubar));

    std::vector<GtkWidget *> titles = children(menubar);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(label_text(titles[0]), "Action");
    EXPECT_EQ(label_text(titles[1]), "Help");

    // An empty text stands for a separator.
    const std::vector<std::string> action_rows = {"Options",
                                                  "",
                                                  "Enable Veldgard",
                                                  "Disable Veldgard",
                                                  "",
                                                  "Veldgard Configuration 'Tab'",
                                                  "Veldgard Logs 'Tab'",
                                                  "",
                                                  "Exit"};
    std::vector<GtkWidget *> rows = children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles[0])));
    ASSERT_EQ(rows.size(), action_rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(GTK_IS_SEPARATOR_MENU_ITEM(rows[i]), action_rows[i].empty()) << "row " << i;
        EXPECT_EQ(label_text(rows[i]), action_rows[i]) << "row " << i;
    }
    std::vector<GtkWidget *> help_rows =
        children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(titles[1])));
    ASSERT_EQ(help_rows.size(), 1u);
    EXPECT_EQ(label_text(help_rows[0]), "About Veldgard");

    GSList *groups = gtk_accel_groups_from_object(G_OBJECT(window));
    ASSERT_EQ(g_slist_length(groups), 1u) << "one accelerator group attached";
    // Rows get accelerator paths, but no row gets a key.
    auto has_key = [](GtkAccelKey *key, GClosure *, gpointer) -> gboolean {
        return key->accel_key != 0;
    };
    // gtk_accel_group_find returns the first key for which the predicate holds, so nullptr means
    // no row has a key bound.
    EXPECT_EQ(gtk_accel_group_find(GTK_ACCEL_GROUP(groups->data), has_key, nullptr), nullptr)
        << "no row has an accelerator";
    gtk_widget_destroy(window);
}

TEST_F(ConsoleFrame, TabRowsSwitchPages) {
    GtkNotebook *notebook = GTK_NOTEBOOK(main_notebook);
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
    EXPECT_EQ(tab_text(main_notebook, 0), "DORV Configuration");
    EXPECT_EQ(tab_text(main_notebook, 1), "DORV Logs");
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 0) << "opens on the configuration page";
    on_menu_logs_tab(nullptr, 0, nullptr);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 1);
    // Choosing the page already shown leaves it shown rather than toggling back.
    on_menu_logs_tab(nullptr, 0, nullptr);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 1) << "the page already shown";
    on_menu_config_tab(nullptr, 0, nullptr);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 0);
}

TEST_F(ConsoleFrame, MessageBoxIsSizedByItsText) {
    const struct {
        const char *text;
        int width;
    } cases[] = {
        {"Configuration successfully saved!", 364},
        {"", 100},
    };
    for (const auto &c : cases) {
        show_message(c.text, 0);
        std::vector<GtkWidget *> boxes = visible_windows("Warning");
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        GtkAllocation size = size_of(boxes[0]);
        EXPECT_EQ(size.width, c.width) << '"' << c.text << '"';
        EXPECT_EQ(size.height, 130) << '"' << c.text << '"';
        EXPECT_EQ(label_text(gtk_bin_get_child(GTK_BIN(boxes[0]))), c.text);
        // With a quit flag of 0, closing the box must not end the main loop.
        EXPECT_FALSE(ends_main_loop([&] { close_window(boxes[0]); })) << c.text;
        EXPECT_TRUE(visible_windows("Warning").empty()) << c.text;
    }
}

// message_quit_flag is one global shared by all boxes; each show_message overwrites it, and a box
// checks the value at the moment it closes, not the value it was opened with.
TEST_F(ConsoleFrame, QuitFlagFollowsTheLatestMessage) {
    show_message("first, asks to quit", 1);
    show_message("second, does not", 0);
    EXPECT_EQ(message_quit_flag, 0);
    std::vector<GtkWidget *> boxes = visible_windows("Warning");
    ASSERT_EQ(boxes.size(), 2u);
    // After the 1 then the 0, the flag is 0, so closing the first box does not quit even though it
    // was opened with 1.
    EXPECT_FALSE(ends_main_loop([&] { close_window(boxes[0]); })) << "an earlier 1 is forgotten";
    ASSERT_EQ(visible_windows("Warning").size(), 1u) << "only the closed box goes";

    show_message("third, value 2", 2);
    boxes = visible_windows("Warning");
    ASSERT_EQ(boxes.size(), 2u);
    // boxes[1] is the box opened with 2; only the value 1 ends the loop.
    EXPECT_FALSE(ends_main_loop([&] { close_window(boxes[1]); })) << "only 1 ends the program";

    show_message("fourth, asks to quit", 1);
    boxes = visible_windows("Warning");
    ASSERT_EQ(boxes.size(), 2u);
    // boxes[0] is the box opened with 0, and closing it now quits because the flag is 1.
    EXPECT_TRUE(ends_main_loop([&] { close_window(boxes[0]); }))
        << "a box opened with 0 ends the program after a later 1";
    EXPECT_TRUE(ends_main_loop([&] { close_window(boxes[1]); }));
    EXPECT_TRUE(visible_windows("Warning").empty());
    // Resets the global so later tests in the suite start with a flag that does not quit.
    message_quit_flag = 0;
}

TEST_F(ConsoleFrame, AboutWindowsCloseOneAtATime) {
    create_about_window(nullptr, 0, nullptr);
    create_about_window(nullptr, 0, nullptr);
    std::vector<GtkWidget *> windows = visible_windows("About Veldgard");
    ASSERT_EQ(windows.size(), 2u);
    GtkAllocation size = size_of(windows[0]);
    EXPECT_EQ(size.width, 350);
    EXPECT_EQ(size.height, 130);
    GtkWidget *box = gtk_bin_get_child(GTK_BIN(windows[0]));
    std::string text = label_text(children(box).at(0));
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the given lines.
    EXPECT_EQ(text.rfind("Veldgard 2.00 for Apache Web Server\nHTTP Firewall/IDS\n\n", 0), 0u)
        << text;

    EXPECT_FALSE(ends_main_loop([&] { close_window(windows[0]); }));
    std::vector<GtkWidget *> left = visible_windows("About Veldgard");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], windows[1]);
    // Closed outside ends_main_loop, because closing one about window is not expected to end the
    // loop.
    close_window(windows[1]);
    run_pending_events();
    EXPECT_TRUE(visible_windows("About Veldgard").empty());
}

TEST_F(ConsoleFrame, ClosingTheMainWindowEndsTheLoop) {
    EXPECT_TRUE(ends_main_loop([] { on_menu_exit(nullptr, 0, nullptr); })) << "/Action/Exit";
    // The main window is visible only because the splash test earlier in the suite fired the
    // splash timer.
    EXPECT_EQ(visible_windows(kMainTitle).size(), 1u) << "Exit destroys nothing";
}

}  // namespace
