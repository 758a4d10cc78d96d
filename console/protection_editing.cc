// The handlers that change the settings record from the configuration page.
// Edits stay in the record until "Save Configuration" writes it.

#include "protection_editing.h"

#include <cstdlib>
#include <cstring>

#include "config_page.h"
#include "message_box.h"
#include "protection_pane.h"

namespace {

const char kListFull[] = "Error: The list is full, it holds at most 128 entries.";
const char kLineBreak[] = "Error: A word or method cannot hold a line break.";
const char kWhiteSpace[] = "Error: A word or method cannot hold white space.";
const char kTooLong[] = "Error: A word or method cannot be longer than 128 characters.";
const char kNoMemory[] = "Error: Out of memory, nothing was added.";

// Which field of the shown protection's switches a button stands for.
using SwitchField = int vrel_settings::*protection_switches::*;

void store_switch(GtkWidget *button, SwitchField which) {
    const protection_switches *switches = shown_switches();
    if (switches == nullptr || switches->*which == nullptr) {
        return;
    }
    vrel_conf.*(switches->*which) = GTK_TOGGLE_BUTTON(button)->active ? 1 : 0;
}

// Why the module's reader would not take text back as it stands: a line
// break would split it into lines of the file, which could end its block or
// open another; the reader takes an entry only up to its first white space
// (in the C locale, whatever the console's) and to VREL_MAX_TOKEN bytes.
// Null when it reads back whole.
const char *unreadable_reason(const char *text) {
    if (strpbrk(text, "\r\n") != nullptr) {
        return kLineBreak;
    }
    if (strpbrk(text, " \t\v\f") != nullptr) {
        return kWhiteSpace;
    }
    if (strlen(text) > VREL_MAX_TOKEN) {
        return kTooLong;
    }
    return nullptr;
}

}  // namespace

void on_enabled_toggled(GtkWidget *button, gpointer) {
    store_switch(button, &protection_switches::enabled);
}

void on_check_url_toggled(GtkWidget *button, gpointer) {
    store_switch(button, &protection_switches::check_url);
}

void on_check_headers_toggled(GtkWidget *button, gpointer) {
    store_switch(button, &protection_switches::check_headers);
}

void on_check_get_args_toggled(GtkWidget *button, gpointer) {
    store_switch(button, &protection_switches::check_get_args);
}

void on_check_post_args_toggled(GtkWidget *button, gpointer) {
    store_switch(button, &protection_switches::check_post_args);
}

void on_add_clicked(GtkWidget *, gpointer) {
    const entry_list_fields *list = shown_entry_list();
    if (list == nullptr) {
        return;
    }
    const char *text = gtk_entry_get_text(GTK_ENTRY(value_entry_1));
    int &count = vrel_conf.*list->count;
    if (count >= VREL_MAX_ENTRIES) {
        show_message(kListFull, 0);
        return;
    }
    if (const char *reason = unreadable_reason(text)) {
        show_message(reason, 0);
        return;
    }
    char *copy = static_cast<char *>(calloc(strlen(text) + 1, 1));
    if (copy == nullptr) {
        show_message(kNoMemory, 0);
        return;
    }
    strcpy(copy, text);
    append_entry_row(text);
    (vrel_conf.*list->entries)[count++] = copy;
}

void on_delete_clicked(GtkWidget *, gpointer) {
    const entry_list_fields *list = shown_entry_list();
    if (list == nullptr) {
        return;
    }
    int &count = vrel_conf.*list->count;
    if (selected_entry_index < 0 || selected_entry_index >= count) {
        return;
    }
    gtk_list_clear_items(GTK_LIST(entry_list), selected_entry_index, selected_entry_index + 1);
    char **entries = vrel_conf.*list->entries;
    free(entries[selected_entry_index]);
    memmove(&entries[selected_entry_index], &entries[selected_entry_index + 1],
            static_cast<size_t>(count - selected_entry_index - 1) * sizeof entries[0]);
    entries[--count] = nullptr;
    selected_entry_index = -1;
}

void on_entry_list_selected(GtkList *list, GtkWidget *child, gpointer) {
    selected_entry_index = gtk_list_child_position(list, child);
}
