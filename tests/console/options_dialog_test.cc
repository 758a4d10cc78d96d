// The options dialog in a real window under Xvfb, with HOME in a fresh
// directory.

#include "gui_session.h"
#include "options_dialog.h"

#include <gtest/gtest.h>

namespace {

// The window title by which visible_windows finds the dialog.
const char *kTitle = "Options Veldgard";
const char *kWriteError = "Error: Unable to write to ~/.dorvadminrc.";

class OptionsDialog : public ::testing::Test {
   protected:
    void SetUp() override { use_gtk_display(); }
    // Cancels any dialog a failed test left open, so the next test's open_dialog finds exactly
    // one, then destroys the boxes.
    void TearDown() override {
        for (GtkWidget *dialog : visible_windows(kTitle)) {
            gtk_button_clicked(GTK_BUTTON(find_button(dialog, "Cancel")));
        }
        close_message_boxes();
    }

    // Opens the dialog from the menu row and returns its window.
    GtkWidget *open_dialog() {
        // Called with null and zero arguments, as from the menu row; returns null unless exactly
        // one dialog is visible, so a second dialog fails the test.
        create_options_dialog(nullptr, 0, nullptr);
        std::vector<GtkWidget *> dialogs = visible_windows(kTitle);
        return dialogs.size() == 1 ? dialogs.front() : nullptr;
    }

    static GtkEntry *entry(GtkWidget *dialog, int row) {
        // Row 0 is the apxs entry and row 1 the apachectl entry in tree order; at throws
        // std::out_of_range when the dialog has fewer entries.
        return GTK_ENTRY(find_widgets(dialog, GTK_TYPE_ENTRY).at(row));
    }
    static std::string text(GtkWidget *dialog, int row) {
        return gtk_entry_get_text(entry(dialog, row));
    }
    static void type(GtkWidget *dialog, const std::string &apxs, const std::string &apachectl) {
        gtk_entry_set_text(entry(dialog, 0), apxs.c_str());
        gtk_entry_set_text(entry(dialog, 1), apachectl.c_str());
    }
    static void click(GtkWidget *dialog, const char *label) {
        gtk_button_clicked(GTK_BUTTON(find_button(dialog, label)));
        // Lets the click's effects run before the test checks the file, the windows or the boxes.
        run_for(50);
    }

    // Googletest makes a new fixture object for each test, so each test gets a fresh HOME and no
    // rc file.
    TemporaryHome home;
};

TEST_F(OptionsDialog, WithoutRcFileOkCreatesItWithTwoLines) {
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(find_widget(dialog, GTK_TYPE_LABEL,
                          [](GtkWidget *label) {
                              return std::string(gtk_label_get_text(GTK_LABEL(label))) ==
                                     "Path to apxs:";
                          }),
              nullptr);
    ASSERT_EQ(find_widgets(dialog, GTK_TYPE_ENTRY).size(), 2u);
    EXPECT_EQ(text(dialog, 0), "");
    EXPECT_EQ(text(dialog, 1), "");
    // The blanks around the apachectl path are written to the file as typed.
    type(dialog, "/usr/local/apache/bin/apxs", " /usr/local/apache/bin/apachectl ");
    click(dialog, "Ok");
    EXPECT_EQ(read_file(home.rc_path()),
              "/usr/local/apache/bin/apxs\n /usr/local/apache/bin/apachectl \n");
    EXPECT_TRUE(visible_windows(kTitle).empty()) << "Ok closes the dialog";
    EXPECT_TRUE(message_texts().empty()) << "no message on success";
}

TEST_F(OptionsDialog, EntriesShowTheFirstTwoLinesWhole) {
    const std::string long_path = "/opt/" + std::string(200, 'x') + "/apxs";
    struct Case {
        const char *name;
        std::string rc, apxs, apachectl;
    };
    // Ok keeps only the first two lines: a third line is dropped, a missing second line becomes an
    // empty one, a path over 200 characters is kept whole, and a last line without "\n" gains one.
    const Case cases[] = {
        {"three lines", "/a/apxs\n/a/apachectl\n/third\n", "/a/apxs", "/a/apachectl"},
        {"one line", "/a/apxs\n", "/a/apxs", ""},
        {"long line", long_path + "\n/a/apachectl", long_path, "/a/apachectl"},
    };
    for (const Case &row : cases) {
        write_file(home.rc_path(), row.rc);
        GtkWidget *dialog = open_dialog();
        ASSERT_NE(dialog, nullptr) << row.name;
        EXPECT_EQ(text(dialog, 0), row.apxs) << row.name;
        EXPECT_EQ(text(dialog, 1), row.apachectl) << row.name;
        click(dialog, "Ok");
        EXPECT_EQ(read_file(home.rc_path()), row.apxs + "\n" + row.apachectl + "\n")
            << row.name << ": two lines kept";
    }
}

TEST_F(OptionsDialog, CancelAndCloseLeaveTheFileUntouched) {
    const std::string rc = "/a/apxs\n/a/apachectl\n/third\n";
    const char *ways[] = {"Cancel", "close"};
    for (const char *way : ways) {
        write_file(home.rc_path(), rc);
        GtkWidget *dialog = open_dialog();
        ASSERT_NE(dialog, nullptr) << way;
        type(dialog, "/other/apxs", "/other/apachectl");
        // "close" closes the window itself instead of pressing a button.
        if (std::string(way) == "close") {
            close_window(dialog);
        } else {
            click(dialog, way);
        }
        EXPECT_EQ(read_file(home.rc_path()), rc) << way;
        EXPECT_TRUE(visible_windows(kTitle).empty()) << way << " closes the dialog";
    }
    // With no rc file, Cancel must leave none behind.
    std::remove(home.rc_path().c_str());
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog, "Cancel");
    EXPECT_FALSE(file_exists(home.rc_path())) << "Cancel creates no file";
}

TEST_F(OptionsDialog, ChoosingOptionsAgainBringsTheOpenDialogForward) {
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, "/typed/apxs", "/typed/apachectl");
    // Choosing Options again returns the same window rather than building a second one.
    ASSERT_EQ(open_dialog(), dialog) << "still the one dialog";
    EXPECT_EQ(text(dialog, 0), "/typed/apxs") << "what was typed stays";
    click(dialog, "Ok");
    EXPECT_EQ(read_file(home.rc_path()), "/typed/apxs\n/typed/apachectl\n");
    GtkWidget *next = open_dialog();
    ASSERT_NE(next, nullptr) << "a new dialog once the first is closed";
    EXPECT_EQ(text(next, 1), "/typed/apachectl");
}

TEST_F(OptionsDialog, OkThatCannotWriteKeepsTheDialogOpen) {
    GtkWidget *dialog = open_dialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, "/a/apxs", "/a/apachectl");
    // Without HOME there is nowhere to write, so Ok shows the write error and leaves the dialog
    // open.
    unsetenv("HOME");
    click(dialog, "Ok");
    EXPECT_EQ(message_texts(), std::vector<std::string>{kWriteError}) << "HOME not set";
    ASSERT_EQ(visible_windows(kTitle).size(), 1u) << "the dialog stays";
    close_message_boxes();

    setenv("HOME", home.path().c_str(), 1);
    // A line break in an entry would split the file into other lines; it is refused before
    // anything is written.
    type(dialog, "/a/apxs\n/b", "/a/apachectl");
    click(dialog, "Ok");
    EXPECT_EQ(message_texts(), std::vector<std::string>{"Error: A path cannot hold a line break."});
    EXPECT_FALSE(file_exists(home.rc_path())) << "nothing written";
    ASSERT_EQ(visible_windows(kTitle).size(), 1u) << "the dialog stays";

    type(dialog, "/a/apxs", "/a/apachectl");
    click(dialog, "Ok");
    EXPECT_EQ(read_file(home.rc_path()), "/a/apxs\n/a/apachectl\n") << "Ok again";
    EXPECT_TRUE(visible_windows(kTitle).empty());
}

}  // namespace
