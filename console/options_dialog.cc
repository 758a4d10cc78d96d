// The options dialog: the two tool paths of ~/.dorvadminrc, edited in two
// entries and saved by Ok.

#include "options_dialog.h"

#include "labelled_button.h"
#include "message_box.h"
#include "tool_paths.h"

#include <optional>
#include <string>

namespace {

// The open dialog, null while none is open; a second choice of the menu row
// brings this one forward, so the handlers below always act on a live one.
GtkWidget *options_window;
GtkWidget *apxs_entry;
GtkWidget *apachectl_entry;

void close_options_dialog() {
    gtk_widget_hide(options_window);
    gtk_widget_destroy(options_window);
    options_window = nullptr;
    apxs_entry = nullptr;
    apachectl_entry = nullptr;
}

// Index 0 fills apxs_entry with line 1 of the rc file, index 1 fills
// apachectl_entry with line 2; a missing file or line leaves it as it was.
void options_load_rc_line(int index) {
    ToolPathLine line = index == 0 ? kApxsPathLine : kApachectlPathLine;
    GtkWidget *entry = index == 0 ? apxs_entry : apachectl_entry;
    std::optional<std::string> path = read_rc_line(line);
    if (path) {
        gtk_entry_set_text(GTK_ENTRY(entry), path->c_str());
    }
}

gint on_options_delete(GtkWidget *, GdkEvent *, gpointer) {
    close_options_dialog();
    return TRUE;
}

void on_options_cancel(GtkWidget *, gpointer) {
    close_options_dialog();
}

void on_options_ok(GtkWidget *, gpointer) {
    switch (write_rc_file(gtk_entry_get_text(GTK_ENTRY(apxs_entry)),
                          gtk_entry_get_text(GTK_ENTRY(apachectl_entry)))) {
        case RcWriteResult::kWritten:
            close_options_dialog();
            return;
        case RcWriteResult::kLineBreakInPath:
            show_message("Error: A path cannot hold a line break.", 0);
            return;
        case RcWriteResult::kWriteFailed:
            show_message("Error: Unable to write to ~/.dorvadminrc.", 0);
            return;
    }
}

GtkWidget *new_row(GtkWidget *column) {
    GtkWidget *row = gtk_hbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(row), 10);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    gtk_widget_show(row);
    return row;
}

// A row of the label and an editable entry that takes the rest of the width.
GtkWidget *new_path_row(GtkWidget *column, const char *label_text) {
    GtkWidget *row = new_row(column);
    GtkWidget *label = gtk_label_new(label_text);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_widget_show(label);
    GtkWidget *entry = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    gtk_widget_show(entry);
    return entry;
}

}  // namespace

void create_options_dialog(gpointer, guint, GtkWidget *) {
    if (options_window != nullptr) {
        gtk_window_present(GTK_WINDOW(options_window));
        return;
    }
    options_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(options_window), "Options Veldgard");
    gtk_container_set_border_width(GTK_CONTAINER(options_window), 10);
    gtk_widget_set_usize(options_window, 450, 150);
    gtk_window_set_position(GTK_WINDOW(options_window), GTK_WIN_POS_CENTER);
    gtk_signal_connect(GTK_OBJECT(options_window), "delete_event",
                       GTK_SIGNAL_FUNC(on_options_delete), nullptr);

    GtkWidget *column = gtk_vbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(column), 0);
    gtk_container_add(GTK_CONTAINER(options_window), column);
    gtk_widget_show(column);

    apxs_entry = new_path_row(column, "Path to apxs:");
    options_load_rc_line(0);
    apachectl_entry = new_path_row(column, "Path to apachectl:");
    options_load_rc_line(1);

    GtkWidget *buttons = new_row(column);
    add_labelled_button(buttons, "Ok", GTK_SIGNAL_FUNC(on_options_ok));
    add_labelled_button(buttons, "Cancel", GTK_SIGNAL_FUNC(on_options_cancel));

    gtk_widget_show(options_window);
}
