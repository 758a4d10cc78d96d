/* The console's main window and the ways out of the main loop. */
#ifndef DORV_MAIN_WINDOW_H
#define DORV_MAIN_WINDOW_H

#include <gtk/gtk.h>

extern GtkWidget *main_window;
extern GtkWidget *main_notebook;

void create_main_window(void);
gint quit_main_loop(GtkWidget *widget, gpointer data);

#endif
