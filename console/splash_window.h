/* The splash that stands while the console gets ready. */
#ifndef DORV_SPLASH_WINDOW_H
#define DORV_SPLASH_WINDOW_H

#include <gtk/gtk.h>

extern GtkWidget *splash_window;

/* Shows the splash and arms the timer that replaces it by main_window. */
void create_splash_window(void);
gint on_splash_timeout(gpointer data);
gint on_splash_delete(GtkWidget *widget, GdkEvent *event, gpointer data);

#endif
