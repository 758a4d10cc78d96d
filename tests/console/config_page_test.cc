// The configuration page in process, driven through its real widgets: the
// pane of each protection, the switches, the lists and the saving.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config_file.h"
#include "config_page.h"
#include "gui_session.h"
#include "main_window.h"
#include "protection_pane.h"
#include "settings.h"

// The module's reader; its header shares the name of the console's
// config_file.h, which this test includes.
extern "C" int vrel_parse_config(const char *dir);

namespace {

// A user id other than root, for files and saves that must not have root's rights.
constexpr uid_t kNobody = 65534;

// Read once for the whole suite. The sizes 512, 256 and 4096 and the two words are what the first
// tests expect to see, and the \r\n after MaxSizeUrl must still read as 512.
const char kStartFile[] =
    "<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 512\r\nMaxSizeGet 256\nMaxSizePost 4096\n</CHECK>\n"
    "<CHECK ForbiddenWords>\nEnabled 1\nCheckUri 1\nWord /bin/sh\nWord cmd.exe\n</CHECK>\n";

std::string help_shown() {
    // gtk_editable_get_chars returns an allocated copy of the whole text (0 to -1), which is freed
    // once it is copied into the std::string.
    gchar *chars = gtk_editable_get_chars(GTK_EDITABLE(help_text), 0, -1);
    std::string text = chars;
    g_free(chars);
    return text;
}

void show_protection(int protection) {
    // Running pending events lets the page react fully to the new selection before the test looks
    // at it.
    gtk_list_select_item(GTK_LIST(protections_list), protection);
    run_pending_events();
}

bool visible(GtkWidget *widget) {
    return GTK_WIDGET_VISIBLE(widget);
}
bool active(GtkWidget *button) {
    return GTK_TOGGLE_BUTTON(button)->active;
}
std::string entry_text(GtkWidget *entry) {
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

void type_into(GtkWidget *entry, const char *text) {
    gtk_entry_set_text(GTK_ENTRY(entry), text);
}

void click(GtkWidget *button) {
    // gtk_button_clicked emits the clicked signal as a real click would. Pending events are then
    // run, so a message box it opens is already shown.
    gtk_button_clicked(GTK_BUTTON(button));
    run_pending_events();
}

std::vector<std::string> rows_shown() {
    std::vector<std::string> rows;
    // gtk_container_get_children returns a new list that must be freed; the rows themselves stay
    // owned by the list widget.
    GList *children = gtk_container_get_children(GTK_CONTAINER(entry_list));
    for (GList *link = children; link != nullptr; link = link->next) {
        rows.push_back(label_text(GTK_WIDGET(link->data)));
    }
    g_list_free(children);
    return rows;
}

std::vector<std::string> list_of(int count, char **entries) {
    return std::vector<std::string>(entries, entries + count);
}

// The text of the one open message box, which is then closed.
std::string take_message() {
    // Pending events run first, so a box opened by the last click exists. Every open box is closed
    // whatever their number, so none is left for the next test. A count other than one comes back
    // as text, so the failed comparison shows it.
    run_pending_events();
    std::vector<std::string> texts = message_texts();
    close_message_boxes();
    if (texts.size() != 1) {
        return "(" + std::to_string(texts.size()) + " message boxes)";
    }
    return texts.front();
}

// The old entries are freed with free, so they must have come from malloc, as the strdup below
// provides.
void set_list(int *count, char **entries, const std::vector<std::string> &texts) {
    for (int i = 0; i < *count; ++i) {
        free(entries[i]);
        entries[i] = nullptr;
    }
    *count = 0;
    for (const std::string &text : texts) {
        entries[(*count)++] = strdup(text.c_str());
    }
}

// The suite builds one main window and reads the settings once. vrel_conf and the widgets then
// carry over from test to test, so each test sets what it relies on, and several restore the known
// record at their end.
class ConfigPage : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        use_gtk_display();
        write_file(vrel_config_path, kStartFile);
        config_read_file(vrel_config_path);
        create_main_window();
        run_pending_events();
    }
};

// The first page shown is the configuration tab with Long URL selected. Its three rows show the
// sizes from kStartFile, and the part buttons and list controls are hidden.
TEST_F(ConfigPage, OpensOnLongUrlWithTheValuesRead) {
    GtkNotebook *notebook = GTK_NOTEBOOK(main_notebook);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 0);
    EXPECT_EQ(tab_text(main_notebook, 0), "DORV Configuration");
    EXPECT_EQ(current_protection, 0);
    EXPECT_EQ(help_shown(), protection_help_texts[0]);
    EXPECT_TRUE(visible(enabled_button));
    EXPECT_TRUE(active(enabled_button));
    for (GtkWidget *part :
         {check_url_button, check_headers_button, check_get_args_button, check_post_args_button}) {
        EXPECT_FALSE(visible(part)) << label_text(part);
    }
    EXPECT_EQ(label_text(value_label_1), "Max URL Size: ");
    EXPECT_EQ(label_text(value_label_2), "Max GET Size: ");
    EXPECT_EQ(label_text(value_label_3), "Max POST Size: ");
    EXPECT_EQ(entry_text(value_entry_1), "512");
    EXPECT_EQ(entry_text(value_entry_2), "256");
    EXPECT_EQ(entry_text(value_entry_3), "4096");
    EXPECT_FALSE(visible(entry_list_frame));
    EXPECT_FALSE(visible(add_button));
    EXPECT_FALSE(visible(delete_button));

    // The list must hold these seven labels in this order, because a row's index is the protection
    // number used throughout the tests.
    std::vector<std::string> items;
    GList *children = gtk_container_get_children(GTK_CONTAINER(protections_list));
    for (GList *link = children; link != nullptr; link = link->next) {
        items.push_back(label_text(GTK_WIDGET(link->data)));
    }
    g_list_free(children);
    EXPECT_EQ(items,
              (std::vector<std::string>{
                  "Long Url Protection", "Traversal Directory Protection",
                  "Long Headers Protection", "Forbidden Words Protection", "Shellcode Protection",
                  "Non Printable Characters Protection", "Method Protection"}));
}

TEST_F(ConfigPage, EachProtectionShowsItsPane) {
    // Values that the panes of protections 2, 4 and 6 must show, set before any of them is
    // selected.
    vrel_conf.max_size_key = 300;
    vrel_conf.max_size_value = 400;
    vrel_conf.nop_number = 77;
    set_list(&vrel_conf.method_count, vrel_conf.methods, {"GET", "HEAD"});
    const struct {
        int protection;
        bool parts;             // the four part buttons shown
        const char *labels[3];  // null: row hidden
        const char *values[3];
        std::vector<std::string> rows;  // shown when the list is
        bool list;
    } cases[] = {
        {0,
         false,
         {"Max URL Size: ", "Max GET Size: ", "Max POST Size: "},
         {"512", "256", "4096"},
         {},
         false},
        {1, true, {nullptr, nullptr, nullptr}, {}, {}, false},
        {2, false, {"Max Key Size: ", "Max Value Size: ", nullptr}, {"300", "400"}, {}, false},
        {3, true, {"Word: ", nullptr, nullptr}, {""}, {"/bin/sh", "cmd.exe"}, true},
        {4, true, {"NopNumber: ", nullptr, nullptr}, {"77"}, {}, false},
        {5, true, {nullptr, nullptr, nullptr}, {}, {}, false},
        {6, false, {"Method: ", nullptr, nullptr}, {""}, {"GET", "HEAD"}, true},
    };
    GtkWidget *labels[] = {value_label_1, value_label_2, value_label_3};
    GtkWidget *entries[] = {value_entry_1, value_entry_2, value_entry_3};
    for (const auto &c : cases) {
        // Text holding no number is typed before each switch. Value rows must still show the
        // record, and list panes an emptied entry.
        type_into(value_entry_1, "text left in the first row");
        show_protection(c.protection);
        SCOPED_TRACE("protection " + std::to_string(c.protection));
        EXPECT_EQ(current_protection, c.protection);
        EXPECT_EQ(help_shown(), protection_help_texts[c.protection]);
        EXPECT_TRUE(visible(enabled_button));
        for (GtkWidget *part : {check_url_button, check_headers_button, check_get_args_button,
                                check_post_args_button}) {
            EXPECT_EQ(visible(part), c.parts) << label_text(part);
        }
        for (int row = 0; row < 3; ++row) {
            bool shown = c.labels[row] != nullptr;
            EXPECT_EQ(visible(labels[row]), shown) << "row " << row;
            EXPECT_EQ(visible(entries[row]), shown) << "row " << row;
            if (shown) {
                EXPECT_EQ(label_text(labels[row]), c.labels[row]) << "row " << row;
                EXPECT_EQ(entry_text(entries[row]), c.values[row]) << "row " << row;
            }
        }
        EXPECT_EQ(visible(entry_list_frame), c.list);
        EXPECT_EQ(visible(add_button), c.list);
        EXPECT_EQ(visible(delete_button), c.list);
        if (c.list) {
            EXPECT_EQ(rows_shown(), c.rows);
            // A freshly shown list has no marked row.
            EXPECT_EQ(selected_entry_index, -1);
        }
    }
}

TEST_F(ConfigPage, HelpTextsReadAsWritten) {
    // The first and last help texts are compared whole. The others are checked for their opening
    // lines, a double space that each one holds, and an ending without a line break.
    EXPECT_STREQ(
        protection_help_texts[0],
        "\n    Long URL Protection:\n\n    Veldgard IDS engine will check every requested "
        "URL's length, looking for unusual\n    high values. Unreasonable high values could "
        "be due to buffer overflow exploitation attempts.");
    EXPECT_STREQ(
        protection_help_texts[6],
        "\n    Method Protection:\n\n    Veldgard will filter and stop every request with "
        "not allowed methods.\n\n    By default, common and therefore allowed methods are: "
        "GET, HEAD and POST.");
    const struct {
        int protection;
        const char *opening;
        const char *double_blank;
    } cases[] = {
        {1, "\n    Traversal Directory Protection:\n\n", "have  suffered"},
        {2, "\n    Long Headers Protection:\n\n", "all requested HTTP headers"},
        {3, "\n    Forbidden Words Protection:\n\n", "for  forbidden"},
        {4, "\n    Shellcode Protection:\n\n", "shellcode  recognition"},
        {5, "\n    Non-Printable Characters Protection:\n\n", "looking  for"},
    };
    for (const auto &c : cases) {
        std::string text = protection_help_texts[c.protection];
        // rfind starting at 0 can only find the opening at the very beginning, so this checks that
        // the text starts with it.
        EXPECT_EQ(text.rfind(c.opening, 0), 0u) << c.protection;
        EXPECT_NE(text.find(c.double_blank), std::string::npos) << c.protection;
        EXPECT_NE(text.back(), '\n') << c.protection;
    }
    EXPECT_NE(std::string(protection_help_texts[3]).find("\"/bin/sh\" in an HTTP request."),
              std::string::npos);
}

TEST_F(ConfigPage, TypedLimitsAreTakenOnSwitchingProtection) {
    // Typed limits are read as integers whose base comes from their prefix, so "010" is octal 8
    // and "0x20" is 32. Reading stops at the first non-digit, so "12abc" gives 12. Leading space
    // is skipped, and text with no number leaves the stored 12 unchanged.
    const struct {
        const char *typed;
        int stored;
    } cases[] = {
        {"2048", 2048}, {"010", 8}, {"0x20", 32}, {"12abc", 12}, {" -7", -7}, {"", 12}, {"abc", 12},
    };
    show_protection(0);
    // The limit is reset to 12 before each case, so a text without a number can be told apart by
    // leaving exactly that value.
    vrel_conf.max_size_url = 12;
    for (const auto &c : cases) {
        show_protection(0);
        type_into(value_entry_1, c.typed);
        show_protection(1);
        EXPECT_EQ(vrel_conf.max_size_url, c.stored) << '"' << c.typed << '"';
        vrel_conf.max_size_url = 12;
    }

    show_protection(4);
    type_into(value_entry_1, "64");
    show_protection(3);
    EXPECT_EQ(vrel_conf.nop_number, 64) << "NopNumber taken on switching";

    show_protection(2);
    type_into(value_entry_2, "999");
    // Selecting the protection already shown still takes the typed value. When the text holds no
    // number, the entry is then refilled from the record, as the last check shows.
    show_protection(2);
    EXPECT_EQ(vrel_conf.max_size_value, 999) << "the shown protection selected again";
    type_into(value_entry_2, "abc");
    show_protection(2);
    EXPECT_EQ(entry_text(value_entry_2), "999") << "a text without number gives way to the value";
}

// Which field each button stores into, per protection; null: nothing.
struct ToggleCase {
    int protection;
    int vrel_settings::*fields[5];  // enabled, URL, headers, get args, post args
};

using vs = vrel_settings;
// Fields left out of an initializer are null member pointers. For protections 0, 2 and 6 only the
// enabled button stores anything, and the four part buttons must change nothing.
const ToggleCase kToggleCases[] = {
    {0, {&vs::longurl_enabled}},
    {1,
     {&vs::dotdot_enabled, &vs::dotdot_check_uri, &vs::dotdot_check_headers,
      &vs::dotdot_check_get_args, &vs::dotdot_check_post_args}},
    {2, {&vs::longheaders_enabled}},
    {3,
     {&vs::fwords_enabled, &vs::fwords_check_uri, &vs::fwords_check_headers,
      &vs::fwords_check_get_args, &vs::fwords_check_post_args}},
    {4,
     {&vs::shellcodes_enabled, &vs::shellcodes_check_uri, &vs::shellcodes_check_headers,
      &vs::shellcodes_check_get_args, &vs::shellcodes_check_post_args}},
    {5,
     {&vs::printable_enabled, &vs::printable_check_uri, &vs::printable_check_headers,
      &vs::printable_check_get_args, &vs::printable_check_post_args}},
    {6, {&vs::method_enabled}},
};

TEST_F(ConfigPage, TogglesStoreIntoTheirOwnFields) {
    GtkWidget *buttons[] = {enabled_button, check_url_button, check_headers_button,
                            check_get_args_button, check_post_args_button};
    for (const ToggleCase &c : kToggleCases) {
        show_protection(c.protection);
        for (int b = 0; b < 5; ++b) {
            SCOPED_TRACE("protection " + std::to_string(c.protection) + ", " +
                         label_text(buttons[b]));
            // Each button is flipped and then flipped back. The copy taken after the first flip
            // must differ from the one before only in the button's own field.
            vrel_settings before = vrel_conf;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[b]), !active(buttons[b]));
            vrel_settings after_first = vrel_conf;
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[b]), !active(buttons[b]));
            if (c.fields[b] == nullptr) {
                EXPECT_EQ(memcmp(&before, &vrel_conf, sizeof before), 0) << "stores nothing";
                EXPECT_EQ(memcmp(&before, &after_first, sizeof before), 0) << "stores nothing";
                continue;
            }
            // After both flips the button is back in its old state. So the first flip stored the
            // opposite of its present state and the second its present state, as 1 or 0.
            EXPECT_EQ(after_first.*c.fields[b], active(buttons[b]) ? 0 : 1);
            EXPECT_EQ(vrel_conf.*c.fields[b], active(buttons[b]) ? 1 : 0);
            // Undoing the one expected change must make the whole record equal to the copy taken
            // before.
            after_first.*c.fields[b] = before.*c.fields[b];
            EXPECT_EQ(memcmp(&before, &after_first, sizeof before), 0) << "one field only";
        }
    }
}

TEST_F(ConfigPage, SwitchReadAsTwoBecomesOneOnlyWhenItsButtonChanges) {
    show_protection(0);
    vrel_conf.longurl_enabled = 0;
    show_protection(0);
    ASSERT_FALSE(active(enabled_button));
    // A file may hold 2 here, and the button shows it as active. Coming from a pane whose button
    // was inactive, the button changes state and its toggle stores 1. Coming from an active
    // button, nothing changes and 2 stays.
    vrel_conf.dotdot_enabled = 2;
    show_protection(1);
    EXPECT_EQ(vrel_conf.dotdot_enabled, 1) << "after an inactive button";

    vrel_conf.longurl_enabled = 1;
    show_protection(0);
    ASSERT_TRUE(active(enabled_button));
    vrel_conf.dotdot_enabled = 2;
    show_protection(1);
    EXPECT_EQ(vrel_conf.dotdot_enabled, 2) << "after an active button";
    // A click turns the active button off, which stores 0.
    click(enabled_button);
    EXPECT_EQ(vrel_conf.dotdot_enabled, 0) << "a click stores 0 or 1";
}

TEST_F(ConfigPage, AddAndDeleteKeepRowsAndRecordTogether) {
    set_list(&vrel_conf.word_count, vrel_conf.words, {"one", "two", "three"});
    show_protection(3);
    auto words = [] { return list_of(vrel_conf.word_count, vrel_conf.words); };
    ASSERT_EQ(rows_shown(), words());

    // Selecting a row sets selected_entry_index, the mark that Delete acts on.
    gtk_list_select_item(GTK_LIST(entry_list), 0);
    EXPECT_EQ(selected_entry_index, 0);
    click(delete_button);
    EXPECT_EQ(words(), (std::vector<std::string>{"two", "three"})) << "first marked row";
    EXPECT_EQ(rows_shown(), words());
    EXPECT_EQ(selected_entry_index, -1);
    click(delete_button);
    EXPECT_EQ(words().size(), 2u) << "nothing marked, nothing deleted";

    // Add copies the entry's text into a new last row and leaves the entry as typed. An empty text
    // is also taken as a row.
    type_into(value_entry_1, "cmd.exe");
    click(add_button);
    click(add_button);
    EXPECT_EQ(words(), (std::vector<std::string>{"two", "three", "cmd.exe", "cmd.exe"}))
        << "duplicates are taken";
    EXPECT_EQ(entry_text(value_entry_1), "cmd.exe") << "the entry keeps its text";
    type_into(value_entry_1, "");
    click(add_button);
    type_into(value_entry_1, "/bin/sh");
    click(add_button);
    EXPECT_EQ(words(),
              (std::vector<std::string>{"two", "three", "cmd.exe", "cmd.exe", "", "/bin/sh"}));
    EXPECT_EQ(rows_shown(), words());

    // Row 5 is the last of the six rows.
    gtk_list_select_item(GTK_LIST(entry_list), 5);
    click(delete_button);
    EXPECT_EQ(words(), (std::vector<std::string>{"two", "three", "cmd.exe", "cmd.exe", ""}))
        << "last marked row";

    gtk_list_select_item(GTK_LIST(entry_list), 1);
    // Unselecting does not clear the mark, so Delete still removes row 1, "three".
    gtk_list_unselect_item(GTK_LIST(entry_list), 1);
    click(delete_button);
    EXPECT_EQ(words(), (std::vector<std::string>{"two", "cmd.exe", "cmd.exe", ""}))
        << "an unselected mark still counts";

    gtk_list_select_item(GTK_LIST(entry_list), 0);
    show_protection(6);
    show_protection(3);
    click(delete_button);
    EXPECT_EQ(words().size(), 4u) << "switching protections clears the mark";
    EXPECT_EQ(rows_shown(), words());

    set_list(&vrel_conf.method_count, vrel_conf.methods, {});
    show_protection(6);
    type_into(value_entry_1, "PUT");
    click(add_button);
    EXPECT_EQ(list_of(vrel_conf.method_count, vrel_conf.methods), std::vector<std::string>{"PUT"});
    EXPECT_EQ(words().size(), 4u) << "methods go to their own list";
}

TEST_F(ConfigPage, AddRefusesA129thEntry) {
    set_list(&vrel_conf.word_count, vrel_conf.words, {});
    show_protection(3);
    type_into(value_entry_1, "w");
    // 128 adds fill the list to its limit. The next add opens an error box and changes neither the
    // record nor the rows.
    for (int i = 0; i < 128; ++i) {
        click(add_button);
    }
    ASSERT_EQ(vrel_conf.word_count, 128);
    click(add_button);
    EXPECT_EQ(take_message(), "Error: The list is full, it holds at most 128 entries.");
    EXPECT_EQ(vrel_conf.word_count, 128);
    EXPECT_EQ(rows_shown().size(), 128u);
}

// A record whose every field differs, so that the key order shows.
void fill_known_record() {
    show_protection(1);  // shows no value entry, so the save takes none
    vrel_settings &c = vrel_conf;
    // Every field gets a value of its own, some above 1 and one negative. The written text
    // therefore shows which key each field goes to, and that values are written as stored.
    c.longurl_enabled = 1, c.max_size_url = 2048, c.max_size_get = 1024, c.max_size_post = -5;
    c.dotdot_enabled = 2, c.dotdot_check_uri = 3, c.dotdot_check_get_args = 4;
    c.dotdot_check_post_args = 5, c.dotdot_check_headers = 6;
    c.longheaders_enabled = 1, c.max_size_key = 100, c.max_size_value = 200;
    c.fwords_enabled = 7, c.fwords_check_uri = 8, c.fwords_check_get_args = 9;
    c.fwords_check_post_args = 10, c.fwords_check_headers = 11;
    set_list(&c.word_count, c.words, {"cmd.exe", "/bin/sh"});
    c.shellcodes_enabled = 12, c.nop_number = 90, c.shellcodes_check_uri = 13;
    c.shellcodes_check_get_args = 14, c.shellcodes_check_post_args = 15;
    c.shellcodes_check_headers = 16;
    c.printable_enabled = 17, c.printable_check_uri = 18, c.printable_check_get_args = 19;
    c.printable_check_post_args = 20, c.printable_check_headers = 21;
    c.method_enabled = 22;
    set_list(&c.method_count, c.methods, {"GET", "POST", "HEAD"});
}

// The blocks come in this order, each followed by a blank line. Within a block the part keys run
// CheckUri, CheckHeaders, CheckGetArgs, CheckPostArgs, which is not the order the record is filled
// in. The \r\n endings are expected byte for byte.
const char kKnownText[] =
    "<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 2048\r\nMaxSizeGet 1024\nMaxSizePost -5\n"
    "</CHECK>\n\n"
    "<CHECK DotDot>\nEnabled 2\nCheckUri 3\nCheckHeaders 6\nCheckGetArgs 4\nCheckPostArgs 5\n"
    "</CHECK>\n\n"
    "<CHECK LongHeaders>\nEnabled 1\nMaxSizeKey 100\nMaxSizeValue 200\n</CHECK>\n\n"
    "<CHECK ForbiddenWords>\nEnabled 7\nCheckUri 8\nCheckHeaders 11\nCheckGetArgs 9\n"
    "CheckPostArgs 10\nWord cmd.exe\nWord /bin/sh\n</CHECK>\n\n"
    "<CHECK Shellcodes>\r\nEnabled 12\r\nCheckUri 13\r\nCheckHeaders 16\r\nCheckGetArgs 14\r\n"
    "CheckPostArgs 15\nNopNumber 90\n</CHECK>\n\n"
    "<CHECK Printable>\nEnabled 17\nCheckUri 18\nCheckHeaders 21\nCheckGetArgs 19\n"
    "CheckPostArgs 20\n</CHECK>\n\n"
    "<CHECK Method>\nEnabled 22\nMethod GET\nMethod POST\nMethod HEAD\n</CHECK>\n\n";

// The old file is removed first so that write_file creates it afresh. Setting owner 0 or another
// user's ids needs the test to run as root.
void install_old_file(const char *text, mode_t mode, uid_t uid, gid_t gid) {
    remove(vrel_config_path);
    write_file(vrel_config_path, text);
    ASSERT_EQ(chown(vrel_config_path, uid, gid), 0);
    ASSERT_EQ(chmod(vrel_config_path, mode), 0);
}

struct stat stat_of(const char *path) {
    struct stat st = {};
    EXPECT_EQ(stat(path, &st), 0) << path;
    return st;
}

// The settings as a reader left them, in the writer's terms.
std::string read_back_text(int (*reader)()) {
    // The record is cleared before reading, so only what the reader sets shows in the text. The
    // reader must report 1.
    vrel_settings saved = vrel_conf;
    vrel_conf = vrel_settings{};
    EXPECT_EQ(reader(), 1);
    std::string text = config_file_text(vrel_conf);
    vrel_conf = saved;  // the copies that the reader made are left to the process
    return text;
}

// Presses the main window's "Save Configuration" and returns its message.
std::string save() {
    // The button is found by its label in the main window, so the save runs through the same
    // handler as a user's press.
    GtkWidget *button = find_button(main_window, "Save Configuration");
    if (button == nullptr) {
        return "(no Save Configuration button)";
    }
    click(button);
    return take_message();
}

// Wrapped to the shape of module_reader; the result of config_read_file is not checked here.
int console_reader() {
    config_read_file(vrel_config_path);
    return 1;
}

int module_reader() {
    // The module is given the directory and reads from it the same settings file that the console
    // writes.
    return vrel_parse_config("/etc/vrel");
}

const char kSaved[] = "Configuration successfully saved!";

// What the module's reader would not take back as typed: it reads an
// entry up to its first white space and to 128 characters.
TEST_F(ConfigPage, AddRefusesWhatTheModuleWouldNotReadBack) {
    const char kLineBreak[] = "Error: A word or method cannot hold a line break.";
    const char kWhiteSpace[] = "Error: A word or method cannot hold white space.";
    const char kTooLong[] = "Error: A word or method cannot be longer than 128 characters.";
    const struct {
        int protection;
        std::string text;
        const char *message;
    } cases[] = {
        {3, "union select", kWhiteSpace},
        {3, "  cmd.exe", kWhiteSpace},
        {3, "cmd.exe ", kWhiteSpace},
        {3, std::string(200, 'x'), kTooLong},
        {3, std::string(129, 'x'), kTooLong},
        {6, "GET\tPOST", kWhiteSpace},
        {6, "GET\vPOST", kWhiteSpace},
        {6, "GET\fPOST", kWhiteSpace},
        {3, "a\nb", kLineBreak},
        {3, "a\r", kLineBreak},
    };
    // One clean save comes first. Its text is what every refused add must leave unchanged.
    install_old_file("", 0400, 0, 0);
    fill_known_record();
    show_protection(3);  // the switches read as more than 1 are now stored as 1
    show_protection(6);
    ASSERT_EQ(save(), kSaved);
    const std::string saved = read_file(vrel_config_path);
    auto words = [] { return list_of(vrel_conf.word_count, vrel_conf.words); };
    auto methods = [] { return list_of(vrel_conf.method_count, vrel_conf.methods); };
    const std::vector<std::string> words_before = words();
    const std::vector<std::string> methods_before = methods();
    // 129 characters is one too many. Tab, vertical tab and form feed count as white space, and \r
    // is refused as a line break just like \n.
    for (const auto &c : cases) {
        show_protection(c.protection);
        type_into(value_entry_1, c.text.c_str());
        click(add_button);
        EXPECT_EQ(take_message(), c.message) << c.text;
        EXPECT_EQ(words(), words_before) << c.text;
        EXPECT_EQ(methods(), methods_before) << c.text;
        EXPECT_EQ(rows_shown(), c.protection == 3 ? words_before : methods_before) << c.text;
    }
    ASSERT_EQ(save(), kSaved);
    EXPECT_EQ(read_file(vrel_config_path), saved);

    // Exactly 128 characters is the longest entry taken, and the module must read it back whole.
    const std::string longest(128, 'w');
    show_protection(3);
    type_into(value_entry_1, longest.c_str());
    click(add_button);
    EXPECT_TRUE(message_texts().empty()) << "128 characters are taken";
    EXPECT_EQ(rows_shown().back(), longest);
    ASSERT_EQ(save(), kSaved);
    EXPECT_EQ(read_back_text(module_reader), read_file(vrel_config_path))
        << "the module reads back what was saved";
    // Restores the known record, so later tests do not see the 128-character word.
    fill_known_record();
}

TEST_F(ConfigPage, SaveWritesTheBlocksByteForByteAndBothReadersAgree) {
    // The old text is replaced whole. Reading the saved file back through the console's reader and
    // through the module's reader must both give the same text.
    install_old_file("old\n", 0400, 0, 0);
    fill_known_record();
    ASSERT_EQ(save(), kSaved);
    EXPECT_EQ(read_file(vrel_config_path), kKnownText);
    EXPECT_EQ(read_back_text(console_reader), kKnownText) << "the console's reader";
    EXPECT_EQ(read_back_text(module_reader), kKnownText) << "the module's reader";
}

TEST_F(ConfigPage, SaveTakesTheShownValuesFirst) {
    install_old_file("", 0400, 0, 0);
    fill_known_record();
    // Protection 4 stays shown, so the 33 reaches the record only through the save itself.
    show_protection(4);
    type_into(value_entry_1, "33");
    ASSERT_EQ(save(), kSaved);
    EXPECT_EQ(vrel_conf.nop_number, 33);
    EXPECT_NE(read_file(vrel_config_path).find("\nNopNumber 33\n"), std::string::npos);
}

TEST_F(ConfigPage, SaveKeepsTheOldFilesModeAndOwner) {
    const struct {
        const char *name;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    } cases[] = {
        {"installed file", 0400, 0, 0},
        {"another owner", 0640, 1234, 5678},
    };
    fill_known_record();
    for (const auto &c : cases) {
        // Each round starts from a fresh old file. The save must rewrite its text yet leave its
        // mode and owner alone, including user 1234 and group 5678.
        install_old_file("old\n", c.mode, c.uid, c.gid);
        ASSERT_EQ(save(), kSaved) << c.name;
        struct stat st = stat_of(vrel_config_path);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(st.st_uid, c.uid) << c.name;
        EXPECT_EQ(st.st_gid, c.gid) << c.name;
        EXPECT_EQ(read_file(vrel_config_path), kKnownText) << c.name;
    }
    install_old_file("old\n", 0400, 0, 0);
    ASSERT_EQ(save(), kSaved);
    EXPECT_EQ(vrel_parse_config("/etc/vrel"), 1) << "the module accepts the saved file again";
    // vrel_parse_config overwrote the record, so it is filled again for later tests.
    fill_known_record();
}

TEST_F(ConfigPage, SaveCreatesAMissingFileUnderTheUmask) {
    remove(vrel_config_path);
    fill_known_record();
    // With umask 022, the new file's mode must come out as 0644. The old mask is put back right
    // after the save, so later tests are unaffected.
    mode_t old_mask = umask(022);
    ASSERT_EQ(save(), kSaved);
    umask(old_mask);
    struct stat st = stat_of(vrel_config_path);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(read_file(vrel_config_path), kKnownText);
}

TEST_F(ConfigPage, SaveReplacesASymbolicLinkAndLeavesWhatItNames) {
    remove(vrel_config_path);
    write_file("/etc/vrel/victim", "victim\n");
    ASSERT_EQ(chmod("/etc/vrel/victim", 0640), 0);
    ASSERT_EQ(symlink("/etc/vrel/victim", vrel_config_path), 0);
    // lchown changes the link itself, not the file it names.
    ASSERT_EQ(lchown(vrel_config_path, kNobody, kNobody), 0) << "as another user would plant it";
    fill_known_record();
    mode_t old_mask = umask(022);
    std::string message = save();
    umask(old_mask);
    ASSERT_EQ(message, kSaved);
    struct stat st;
    // lstat looks at the name itself, so a link still left there would not count as a regular
    // file.
    ASSERT_EQ(lstat(vrel_config_path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by a file";
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the rights of a new file, not of the link's target";
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(read_file(vrel_config_path), kKnownText);
    struct stat victim = stat_of("/etc/vrel/victim");
    EXPECT_EQ(read_file("/etc/vrel/victim"), "victim\n");
    EXPECT_EQ(victim.st_mode & 07777, 0640u);
    EXPECT_EQ(victim.st_uid, 0u);
    // Removed so no extra file stays in /etc/vrel after this test.
    remove("/etc/vrel/victim");
}

std::vector<std::string> directory_names(const char *path) {
    std::vector<std::string> names;
    // g_dir_read_name skips . and .., so only real entries are listed. The names are sorted so the
    // comparison does not depend on directory order.
    GDir *dir = g_dir_open(path, 0, nullptr);
    while (const gchar *name = g_dir_read_name(dir)) {
        names.push_back(name);
    }
    g_dir_close(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// A small file system of its own over /etc/vrel for one test.
class PrivateEtcVrel {
   public:
    // A tmpfs with the given options is mounted over /etc/vrel, which needs root. A failure only
    // leaves mounted_ false, which each test asserts.
    explicit PrivateEtcVrel(const char *options) {
        mounted_ = mount("veldgard-test", "/etc/vrel", "tmpfs", 0, options) == 0;
    }
    ~PrivateEtcVrel() {
        // MNT_DETACH unmounts lazily, so it succeeds even while a file there is still open, and
        // the real /etc/vrel shows again.
        if (mounted_) {
            umount2("/etc/vrel", MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }

   private:
    bool mounted_;
};

TEST_F(ConfigPage, FailedWriteLeavesTheOldFileWhole) {
    // 16 KiB gives a file system small enough for the filler to use up completely.
    PrivateEtcVrel small("size=16k,mode=0755");
    ASSERT_TRUE(small.mounted());
    install_old_file("old settings\n", 0400, 0, 0);
    // Fill the file system, so that the new file cannot get a block.
    {
        std::ofstream filler("/etc/vrel/filler", std::ios::binary);
        std::string block(1024, 'x');
        // Writing stops at the first failed write, when the file system is full. The stream is
        // closed at the end of the block, before the save runs.
        while (filler.write(block.data(), block.size())) {
        }
    }
    fill_known_record();
    EXPECT_EQ(save(),
              "Error: Unable to save Veldgard configuration file (No space left on device); "
              "the old file is kept.");
    EXPECT_EQ(read_file(vrel_config_path), "old settings\n");
    // Only the filler and the old file may remain, so the save's new file must be gone after the
    // failed write.
    EXPECT_EQ(directory_names("/etc/vrel"), (std::vector<std::string>{"filler", "vrel.conf"}))
        << "nothing left behind";
}

TEST_F(ConfigPage, FileThatCannotBeWrittenIsReportedAndNothingChanges) {
    const struct {
        const char *name;
        const char *directory_mode;
        uid_t owner;  // of the old file, mode 0400
        bool read_only;
        uid_t user;  // who saves
    } cases[] = {
        {"read-only file system", "mode=0755", 0, true, 0},
        {"a file its user may not write, in a directory he may", "mode=0777", kNobody, false,
         kNobody},
    };
    fill_known_record();
    for (const auto &c : cases) {
        PrivateEtcVrel etc_vrel(c.directory_mode);
        ASSERT_TRUE(etc_vrel.mounted()) << c.name;
        install_old_file("old settings\n", 0400, c.owner, 0);
        if (c.read_only) {
            // The remount comes after the old file is installed, because nothing can be written
            // once it is read-only.
            ASSERT_EQ(mount(nullptr, "/etc/vrel", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        // The save runs as the case's user. The effective id goes back to root before any check,
        // so the later steps keep their rights.
        ASSERT_EQ(seteuid(c.user), 0) << c.name;
        std::string message = save();
        ASSERT_EQ(seteuid(0), 0) << c.name;
        // Both cases must give the same message and keep the old text, even where the directory
        // would allow a new file.
        EXPECT_EQ(message, "Error: Unable to write Veldgard configuration file.") << c.name;
        EXPECT_EQ(read_file(vrel_config_path), "old settings\n") << c.name;
    }
}

}  // namespace
