// The main window: menu bar, the column of command buttons over the side
// banner, and the notebook with the configuration and logs pages.

#include "main_window.h"

#include "centred_window.h"
#include "config_file.h"
#include "config_page.h"
#include "labelled_button.h"
#include "logs_page.h"
#include "main_menu.h"
#include "pictures/pictures.h"
#include "server_control.h"
#include "xpm_picture.h"

// Set by create_main_window before the command column is built, because the side banner picture is
// made for this window.
GtkWidget *main_window = nullptr;
// Must exist before create_config_page and create_logs_page run, since they add their pages to it;
// page 0 is configuration and page 1 is logs, which the menu's tab handlers rely on.
GtkWidget *main_notebook = nullptr;

namespace {

// Returns the same box, so it can wrap the constructor call.
GtkWidget *bordered(GtkWidget *box) {
    gtk_container_set_border_width(GTK_CONTAINER(box), 1);
    return box;
}

void create_command_column(GtkWidget *row) {
    GtkWidget *column = bordered(gtk_vbox_new(FALSE, 1));
    gtk_box_pack_start(GTK_BOX(row), column, FALSE, FALSE, 0);
    gtk_widget_show(column);

    add_labelled_button(column, "Enable Veldgard", GTK_SIGNAL_FUNC(on_enable_clicked));
    add_labelled_button(column, "Disable Veldgard", GTK_SIGNAL_FUNC(on_disable_clicked));
    add_labelled_button(column, "Save Configuration", GTK_SIGNAL_FUNC(config_write_file));
    add_labelled_button(column, "Restart WebServer", GTK_SIGNAL_FUNC(on_restart_clicked));

    GtkWidget *banner = create_xpm_picture(main_window, side_banner_xpm);
    gtk_box_pack_start(GTK_BOX(column), banner, FALSE, FALSE, 0);
    gtk_widget_show(banner);
}

}  // namespace

void create_main_window(void) {
    main_window = create_centred_window("Veldgard Admin GUI 2.00 for Apache Web Server", 800, 500);
    // Returning FALSE from quit_main_loop lets the toolkit go on to destroy the window as well as
    // leave the main loop.
    gtk_signal_connect(GTK_OBJECT(main_window), "delete_event", GTK_SIGNAL_FUNC(quit_main_loop),
                       nullptr);

    GtkWidget *outer = bordered(gtk_vbox_new(FALSE, 1));
    gtk_container_add(GTK_CONTAINER(main_window), outer);
    gtk_widget_show(outer);

    GtkWidget *menubar = nullptr;
    // The menu bar is requested here, so menubar is set before it is packed.
    create_main_menu(main_window, &menubar);
    gtk_box_pack_start(GTK_BOX(outer), menubar, FALSE, FALSE, 0);
    gtk_widget_show(menubar);

    GtkWidget *row = bordered(gtk_hbox_new(FALSE, 1));
    gtk_container_add(GTK_CONTAINER(outer), row);
    gtk_widget_show(row);

    create_command_column(row);

    main_notebook = gtk_notebook_new();
    gtk_box_pack_start(GTK_BOX(row), main_notebook, TRUE, TRUE, 0);
    gtk_widget_show(main_notebook);

    create_config_page();
    // The order matters: the configuration page is appended first and becomes page 0, the logs
    // page becomes page 1.
    create_logs_page();
}

// Serves both as a delete_event handler and as a direct call with null arguments, so it ignores
// both.
gint quit_main_loop(GtkWidget *, gpointer) {
    gtk_main_quit();
    return FALSE;
}
