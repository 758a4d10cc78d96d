/* Enable and Disable through apxs, Restart through apachectl. */
#ifndef DORV_SERVER_CONTROL_H
#define DORV_SERVER_CONTROL_H

#include <gtk/gtk.h>

/* Each serves a button's "clicked" and a menu row alike. */
void on_enable_clicked(GtkWidget *widget, gpointer data);
void on_disable_clicked(GtkWidget *widget, gpointer data);
void on_restart_clicked(GtkWidget *widget, gpointer data);

#endif
