/* The console's frame: splash, main window, menu and the ways out. */
#ifndef DORV_MAIN_WINDOW_H
#define DORV_MAIN_WINDOW_H

#include <gtk/gtk.h>

extern GtkWidget *splash_window;
extern GtkWidget *main_window;
extern GtkWidget *main_notebook;

void create_splash_window(void);
gint on_splash_timeout(gpointer data);
gint on_splash_delete(GtkWidget *widget, GdkEvent *event, gpointer data);
void create_main_window(void);
void create_main_menu(GtkWidget *window, GtkWidget **menubar);
gint quit_main_loop(GtkWidget *widget, gpointer data);

#endif
