/* The console's top-level windows: centred, of a fixed requested size. */
#ifndef DORV_CENTRED_WINDOW_H
#define DORV_CENTRED_WINDOW_H

#include <gtk/gtk.h>

/* A new, not yet shown top-level window with border width 0. */
GtkWidget *create_centred_window(const char *title, gint width, gint height);

#endif
