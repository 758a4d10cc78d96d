// Every console window is built the same way.

#include "centred_window.h"

GtkWidget *create_centred_window(const char *title, gint width, gint height) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_container_set_border_width(GTK_CONTAINER(window), 0);
    // Only requests this size; the centring takes effect when the caller shows the window.
    gtk_widget_set_usize(window, width, height);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    return window;
}
