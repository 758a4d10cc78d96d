/* The main window's menu bar: its rows and the handlers of its own rows. */
#ifndef DORV_MAIN_MENU_H
#define DORV_MAIN_MENU_H

#include <gtk/gtk.h>

extern const GtkItemFactoryEntry main_menu_items[];
extern const guint main_menu_item_count;

/* Builds the menu bar from main_menu_items, attaches its (empty) accelerator
 * group to window and, when menubar is given, stores the menu bar there. */
void create_main_menu(GtkWidget *window, GtkWidget **menubar);

/* Item-factory callbacks; their arguments are ignored. */
void on_menu_config_tab(gpointer data, guint action, GtkWidget *item);
void on_menu_logs_tab(gpointer data, guint action, GtkWidget *item);
void on_menu_exit(gpointer data, guint action, GtkWidget *item);

#endif
