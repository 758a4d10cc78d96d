/* The about window of "/Help/About Veldgard". */
#ifndef DORV_ABOUT_WINDOW_H
#define DORV_ABOUT_WINDOW_H

#include <gtk/gtk.h>

extern const char about_text[];

/* Item-factory callback; opens a new about window at each call. */
void create_about_window(gpointer data, guint action, GtkWidget *item);
gint on_about_delete(GtkWidget *widget, GdkEvent *event, gpointer data);

#endif
