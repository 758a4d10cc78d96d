/* Editing the shown protection: its switches, and its word or method list. */
#ifndef DORV_PROTECTION_EDITING_H
#define DORV_PROTECTION_EDITING_H

#include <gtk/gtk.h>

/* "toggled" of the five check buttons: store 1 or 0 into the shown
 * protection's field for that button, if it has one. */
void on_enabled_toggled(GtkWidget *button, gpointer data);
void on_check_url_toggled(GtkWidget *button, gpointer data);
void on_check_headers_toggled(GtkWidget *button, gpointer data);
void on_check_get_args_toggled(GtkWidget *button, gpointer data);
void on_check_post_args_toggled(GtkWidget *button, gpointer data);

/* "clicked" of Add and Delete. */
void on_add_clicked(GtkWidget *button, gpointer data);
void on_delete_clicked(GtkWidget *button, gpointer data);

/* "select_child" of entry_list: marks the row for Delete. */
void on_entry_list_selected(GtkList *list, GtkWidget *child, gpointer data);

#endif
