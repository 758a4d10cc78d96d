// The configuration page's widgets, built once at start-up.

#include "config_page.h"

#include "labelled_button.h"
#include "main_window.h"
#include "protection_editing.h"
#include "protection_pane.h"

// Each pointer stays null until create_config_page builds the page.
GtkWidget *columns_box = nullptr;
GtkWidget *protections_list = nullptr;
GtkWidget *enabled_button = nullptr;
GtkWidget *check_url_button = nullptr;
GtkWidget *check_headers_button = nullptr;
GtkWidget *check_get_args_button = nullptr;
GtkWidget *check_post_args_button = nullptr;
GtkWidget *value_label_1 = nullptr, *value_label_2 = nullptr, *value_label_3 = nullptr;
GtkWidget *value_entry_1 = nullptr, *value_entry_2 = nullptr, *value_entry_3 = nullptr;
GtkWidget *add_button = nullptr, *delete_button = nullptr;
GtkWidget *entry_list_frame = nullptr;
GtkWidget *entry_list = nullptr;
GtkWidget *help_text = nullptr;

namespace {

// Every box of the page is not homogeneous, with spacing 1.
GtkWidget *packed_box(GtkWidget *parent, GtkWidget *box, guint border, gboolean expand) {
    // Fill follows expand, so a box that expands also fills its space.
    gtk_container_set_border_width(GTK_CONTAINER(box), border);
    gtk_box_pack_start(GTK_BOX(parent), box, expand, expand, 0);
    gtk_widget_show(box);
    return box;
}

// A column: added to columns_box, so it expands and fills.
GtkWidget *column_box() {
    GtkWidget *column = gtk_vbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(column), 10);
    // columns_box must exist before the first call, and the columns appear left to right in the
    // order of the calls.
    gtk_container_add(GTK_CONTAINER(columns_box), column);
    gtk_widget_show(column);
    return column;
}

GtkWidget *framed(GtkWidget *column, const char *title) {
    GtkWidget *frame = gtk_frame_new(title);
    gtk_box_pack_start(GTK_BOX(column), frame, TRUE, TRUE, 0);
    gtk_widget_show(frame);
    return frame;
}

GtkWidget *single_selection_list() {
    GtkWidget *list = gtk_list_new();
    gtk_list_set_selection_mode(GTK_LIST(list), GTK_SELECTION_SINGLE);
    return list;
}

void connect(GtkWidget *widget, const char *signal, GtkSignalFunc handler) {
    gtk_signal_connect(GTK_OBJECT(widget), signal, handler, nullptr);
}

// A check button of the detail pane, at its natural height.
GtkWidget *check_button(GtkWidget *pane, const char *label, GtkSignalFunc on_toggled) {
    GtkWidget *button = gtk_check_button_new_with_label(label);
    gtk_box_pack_start(GTK_BOX(pane), button, FALSE, FALSE, 0);
    gtk_widget_show(button);
    connect(button, "toggled", on_toggled);
    return button;
}

// The label keeps its natural width and the entry takes the rest of the row; both come back
// through the pointers, into the globals that the callers pass.
void value_row(GtkWidget *pane, const char *text, GtkWidget **label, GtkWidget **entry) {
    GtkWidget *row = packed_box(pane, gtk_hbox_new(FALSE, 1), 0, FALSE);
    *label = gtk_label_new(text);
    gtk_box_pack_start(GTK_BOX(row), *label, FALSE, FALSE, 0);
    gtk_widget_show(*label);
    *entry = gtk_entry_new();
    gtk_entry_set_editable(GTK_ENTRY(*entry), TRUE);
    gtk_box_pack_start(GTK_BOX(row), *entry, TRUE, TRUE, 0);
    gtk_widget_show(*entry);
}

}  // namespace

void create_config_page(void) {
    // The page is a frame with no title; its notebook tab carries the label.
    GtkWidget *page = gtk_frame_new(nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(page), 10);
    gtk_widget_show(page);

    GtkWidget *page_box = gtk_vbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(page_box), 10);
    gtk_container_add(GTK_CONTAINER(page), page_box);
    gtk_widget_show(page_box);

    // Must be set before the three columns are created, since each one adds itself to it; the
    // order of the three calls fixes their order on screen.
    columns_box = packed_box(page_box, gtk_hbox_new(FALSE, 1), 10, TRUE);
    create_protection_list();
    create_protection_detail_pane();
    create_entry_list_pane();

    // Read-only text below the columns, at its natural height.
    help_text = gtk_text_new(nullptr, nullptr);
    gtk_text_set_editable(GTK_TEXT(help_text), FALSE);
    gtk_box_pack_start(GTK_BOX(page_box), help_text, FALSE, FALSE, 0);
    gtk_widget_show(help_text);

    // Shows protection 0 at once, with every handler connected.
    gtk_list_select_item(GTK_LIST(protections_list), 0);

    // Appended last, once every widget of the page exists.
    gtk_notebook_append_page(GTK_NOTEBOOK(main_notebook), page,
                             gtk_label_new("DORV Configuration"));
}

void create_protection_list(void) {
    GtkWidget *frame = framed(column_box(), "Protections");
    protections_list = single_selection_list();
    // Rows follow protection_names in order, so row n shows name n.
    for (const char *name : protection_names) {
        GtkWidget *item = gtk_list_item_new_with_label(name);
        gtk_container_add(GTK_CONTAINER(protections_list), item);
        gtk_widget_show(item);
    }
    gtk_container_add(GTK_CONTAINER(frame), protections_list);
    gtk_widget_show(protections_list);
    // Connected after the rows are added, so filling the list never reaches the handler. Its first
    // call comes from the selection in create_config_page.
    connect(protections_list, "select_child", GTK_SIGNAL_FUNC(on_protection_selected));
}

void create_protection_detail_pane(void) {
    GtkWidget *pane = column_box();
    // The detail pane stacks five check buttons, three value rows and the button row, each at its
    // natural height; each handler is connected as its button is built.
    enabled_button = check_button(pane, "Protection Enabled", GTK_SIGNAL_FUNC(on_enabled_toggled));
    check_url_button = check_button(pane, "Check URL", GTK_SIGNAL_FUNC(on_check_url_toggled));
    check_headers_button =
        check_button(pane, "Check Headers", GTK_SIGNAL_FUNC(on_check_headers_toggled));
    check_get_args_button =
        check_button(pane, "Check Get Args", GTK_SIGNAL_FUNC(on_check_get_args_toggled));
    check_post_args_button =
        check_button(pane, "Check Post Args", GTK_SIGNAL_FUNC(on_check_post_args_toggled));

    value_row(pane, "Max Url Size: ", &value_label_1, &value_entry_1);
    value_row(pane, "Max Get Size: ", &value_label_2, &value_entry_2);
    value_row(pane, "Max Post Size: ", &value_label_3, &value_entry_3);

    // Add and Delete share a row that does not expand.
    GtkWidget *buttons = packed_box(pane, gtk_hbox_new(FALSE, 1), 0, FALSE);
    add_button = add_labelled_button(buttons, "Add", GTK_SIGNAL_FUNC(on_add_clicked));
    delete_button = add_labelled_button(buttons, "Delete", GTK_SIGNAL_FUNC(on_delete_clicked));
}

void create_entry_list_pane(void) {
    // The third column's frame has no title and holds the entry list; it is kept in
    // entry_list_frame.
    entry_list_frame = framed(column_box(), nullptr);
    entry_list = single_selection_list();
    gtk_container_add(GTK_CONTAINER(entry_list_frame), entry_list);
    gtk_widget_show(entry_list);
    connect(entry_list, "select_child", GTK_SIGNAL_FUNC(on_entry_list_selected));
}
