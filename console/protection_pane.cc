// The detail pane for the protection selected in the protections list, set
// up from the settings record by one table.

#include "protection_pane.h"

#include <cstring>
#include <string>

#include "config_page.h"

// Index into kPanes and the two text tables, taken from the row position in the protections list;
// -1 until a row is chosen.
int current_protection = -1;
// Row of entry_list marked for Delete, or -1; reset whenever a list is rebuilt, because old
// positions no longer match.
int selected_entry_index = -1;

// Same order as protection_help_texts and kPanes, so a row position picks all three.
const char *const protection_names[DORV_PROTECTION_COUNT] = {
    "Long Url Protection",     "Traversal Directory Protection",
    "Long Headers Protection", "Forbidden Words Protection",
    "Shellcode Protection",    "Non Printable Characters Protection",
    "Method Protection",
};

// Each line of a text is one literal; the double blanks belong to the texts.
// clang-format off
const char *const protection_help_texts[DORV_PROTECTION_COUNT] = {
    "\n"
    "    Long URL Protection:\n"
    "\n"
    "    Veldgard IDS engine will check every requested URL's length, looking for unusual\n"
    "    high values. Unreasonable high values could be due to buffer overflow exploitation attempts.",
    "\n"
    "    Traversal Directory Protection:\n"
    "\n"
    "    During the past few years many CGI applications have  suffered this kind of vulnerabilities,\n"
    "    especially the ones involved in file managing.\n"
    "\n"
    "    Veldgard engine will protect from both known and unknown vulnerabilities of this kind.",
    "\n"
    "    Long Headers Protection:\n"
    "\n"
    "    Veldgard IDS engine will check all requested HTTP headers, looking for unusual\n"
    "    high values. Unreasonable high values could be due to buffer overflow exploitation attempts.",
    "\n"
    "    Forbidden Words Protection:\n"
    "\n"
    "    Veldgard will exhaustively search every request for  forbidden words (as defined by the\n"
    "    Administrator). For instance, it isn't common to find the characters \"/bin/sh\" in an HTTP request.\n"
    "\n"
    "    Veldgard IDS engine detects words of this kind, and subsequently Veldgard\n"
    "    Firewall engine will block the request to the Web Server.",
    "\n"
    "    Shellcode Protection:\n"
    "\n"
    "    Veldgard IDS engine uses the newest techniques in shellcode  recognition, even\n"
    "    polymorphic ones.",
    "\n"
    "    Non-Printable Characters Protection:\n"
    "\n"
    "    Veldgard will filter every HTTP request looking  for non-printable characters.\n"
    "    Requests with this kind of characters are very likely to be an attempt of buffer overflow\n"
    "    exploitation.",
    "\n"
    "    Method Protection:\n"
    "\n"
    "    Veldgard will filter and stop every request with not allowed methods.\n"
    "\n"
    "    By default, common and therefore allowed methods are: GET, HEAD and POST.",
};
// clang-format on

namespace {

using vs = vrel_settings;

// A value row: hidden without a label; with a label and no field it shows
// an empty entry for a word or method to add.
struct ValueRow {
    // Null hides the row's label and entry.
    const char *label;
    // Null with a label gives an empty entry for typing a word or method, and commit_shown_values
    // skips it.
    int vrel_settings::*field;
};

// Everything the detail pane shows for one protection: its check buttons, its three value rows,
// and its word or method list.
struct Pane {
    protection_switches switches;
    // Rows 0 to 2 map to value_label_1..3 and value_entry_1..3.
    ValueRow rows[3];
    // Null hides the list frame and the Add and Delete buttons.
    const entry_list_fields *list;
};

const entry_list_fields kWords = {&vs::word_count, &vs::words};
const entry_list_fields kMethods = {&vs::method_count, &vs::methods};

constexpr ValueRow kHidden = {nullptr, nullptr};

// Indexed like protection_names; for example index 0, Long Url Protection, has only its enabled
// switch and three numeric rows, while index 3 has all five switches, one Word row and the words
// list.
const Pane kPanes[DORV_PROTECTION_COUNT] = {
    {{&vs::longurl_enabled, nullptr, nullptr, nullptr, nullptr},
     {{"Max URL Size: ", &vs::max_size_url},
      {"Max GET Size: ", &vs::max_size_get},
      {"Max POST Size: ", &vs::max_size_post}},
     nullptr},
    {{&vs::dotdot_enabled, &vs::dotdot_check_uri, &vs::dotdot_check_headers,
      &vs::dotdot_check_get_args, &vs::dotdot_check_post_args},
     {kHidden, kHidden, kHidden},
     nullptr},
    {{&vs::longheaders_enabled, nullptr, nullptr, nullptr, nullptr},
     {{"Max Key Size: ", &vs::max_size_key}, {"Max Value Size: ", &vs::max_size_value}, kHidden},
     nullptr},
    {{&vs::fwords_enabled, &vs::fwords_check_uri, &vs::fwords_check_headers,
      &vs::fwords_check_get_args, &vs::fwords_check_post_args},
     {{"Word: ", nullptr}, kHidden, kHidden},
     &kWords},
    {{&vs::shellcodes_enabled, &vs::shellcodes_check_uri, &vs::shellcodes_check_headers,
      &vs::shellcodes_check_get_args, &vs::shellcodes_check_post_args},
     {{"NopNumber: ", &vs::nop_number}, kHidden, kHidden},
     nullptr},
    {{&vs::printable_enabled, &vs::printable_check_uri, &vs::printable_check_headers,
      &vs::printable_check_get_args, &vs::printable_check_post_args},
     {kHidden, kHidden, kHidden},
     nullptr},
    {{&vs::method_enabled, nullptr, nullptr, nullptr, nullptr},
     {{"Method: ", nullptr}, kHidden, kHidden},
     &kMethods},
};

// Null for -1 before any choice, or for any position outside the table.
const Pane *shown_pane() {
    if (current_protection < 0 || current_protection >= DORV_PROTECTION_COUNT) {
        return nullptr;
    }
    return &kPanes[current_protection];
}

GtkWidget *row_label(int row) {
    // row must be 0, 1 or 2; every caller loops over exactly that range.
    GtkWidget *labels[] = {value_label_1, value_label_2, value_label_3};
    return labels[row];
}

GtkWidget *row_entry(int row) {
    GtkWidget *entries[] = {value_entry_1, value_entry_2, value_entry_3};
    return entries[row];
}

void set_visible(GtkWidget *widget, bool visible) {
    if (visible) {
        gtk_widget_show(widget);
    } else {
        gtk_widget_hide(widget);
    }
}

// The old help text is deleted from position 0 to the end before the new one is inserted.
void show_help(int protection) {
    GtkText *text = GTK_TEXT(help_text);
    gtk_text_set_point(text, 0);
    gtk_text_forward_delete(text, gtk_text_get_length(text));
    const char *help = protection_help_texts[protection];
    gtk_text_insert(text, nullptr, nullptr, nullptr, help, static_cast<gint>(strlen(help)));
}

// A button that its protection uses shows its field; the others are cleared
// and hidden. Changing the state runs the button's toggle handler.
void show_switch(GtkWidget *button, int vrel_settings::*field) {
    // Because current_protection already names the new protection, the toggle handler writes back
    // the value just read; for a null field store_switch returns early.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button),
                                 field != nullptr && vrel_conf.*field != 0);
    set_visible(button, field != nullptr);
}

void show_switches(const protection_switches &switches) {
    show_switch(enabled_button, switches.enabled);
    show_switch(check_url_button, switches.check_url);
    show_switch(check_headers_button, switches.check_headers);
    show_switch(check_get_args_button, switches.check_get_args);
    show_switch(check_post_args_button, switches.check_post_args);
}

// Visibility is set first, then labels and values only for rows that have a label.
void show_rows(const ValueRow (&rows)[3]) {
    for (int row = 0; row < 3; ++row) {
        set_visible(row_label(row), rows[row].label != nullptr);
    }
    for (int row = 0; row < 3; ++row) {
        set_visible(row_entry(row), rows[row].label != nullptr);
    }
    for (int row = 0; row < 3; ++row) {
        if (rows[row].label != nullptr) {
            gtk_label_set_text(GTK_LABEL(row_label(row)), rows[row].label);
        }
    }
    for (int row = 0; row < 3; ++row) {
        if (rows[row].label == nullptr) {
            continue;
        }
        // An integer field shows as its decimal text, for example a nop_number of 8 gives "8"; a
        // row with no field gets an empty entry.
        std::string value =
            rows[row].field == nullptr ? "" : std::to_string(vrel_conf.*rows[row].field);
        gtk_entry_set_text(GTK_ENTRY(row_entry(row)), value.c_str());
    }
}

// With no list the old rows are left in entry_list but hidden with its frame.
void show_list(const entry_list_fields *list) {
    if (list != nullptr) {
        gtk_list_clear_items(GTK_LIST(entry_list), 0, -1);
        for (int i = 0; i < vrel_conf.*list->count; ++i) {
            append_entry_row((vrel_conf.*list->entries)[i]);
        }
    }
    set_visible(entry_list_frame, list != nullptr);
    set_visible(add_button, list != nullptr);
    set_visible(delete_button, list != nullptr);
    if (list != nullptr) {
        selected_entry_index = -1;
    }
}

}  // namespace

// Writes the visible numeric entries back into the fields of the pane still shown; rows without a
// field are skipped.
void commit_shown_values(void) {
    const Pane *pane = shown_pane();
    if (pane == nullptr) {
        return;
    }
    for (int row = 0; row < 3; ++row) {
        if (pane->rows[row].field != nullptr) {
            vrel_scan_integer(gtk_entry_get_text(GTK_ENTRY(row_entry(row))),
                              &(vrel_conf.*pane->rows[row].field));
        }
    }
}

void on_protection_selected(GtkList *list, GtkWidget *child, gpointer) {
    // Must run before current_protection changes, so edits in the entries go to the old
    // protection's fields before show_rows overwrites the entries.
    commit_shown_values();
    current_protection = gtk_list_child_position(list, child);
    const Pane *pane = shown_pane();
    // An unknown position leaves the widgets as they were, but current_protection keeps the bad
    // value, so later edits find no pane.
    if (pane == nullptr) {
        return;
    }
    show_help(current_protection);
    show_switches(pane->switches);
    show_rows(pane->rows);
    show_list(pane->list);
}

// Null while no valid protection is shown, which makes the toggle handlers do nothing.
const protection_switches *shown_switches(void) {
    const Pane *pane = shown_pane();
    return pane == nullptr ? nullptr : &pane->switches;
}

// Also null for protections with no list, so Add and Delete then do nothing.
const entry_list_fields *shown_entry_list(void) {
    const Pane *pane = shown_pane();
    return pane == nullptr ? nullptr : pane->list;
}

// Used both to rebuild the list and by Add, so row positions follow the order of the record's
// entries.
void append_entry_row(const char *text) {
    GtkWidget *row = gtk_list_item_new_with_label(text);
    gtk_container_add(GTK_CONTAINER(entry_list), row);
    gtk_widget_show(row);
}
