/* The configuration page: the protections list, the detail pane, the
 * word or method list and the help text; page 0 of main_notebook. */
#ifndef DORV_CONFIG_PAGE_H
#define DORV_CONFIG_PAGE_H

#include <gtk/gtk.h>

extern GtkWidget *columns_box;
extern GtkWidget *protections_list;
extern GtkWidget *enabled_button;
extern GtkWidget *check_url_button;
extern GtkWidget *check_headers_button;
extern GtkWidget *check_get_args_button;
extern GtkWidget *check_post_args_button;
extern GtkWidget *value_label_1, *value_label_2, *value_label_3;
extern GtkWidget *value_entry_1, *value_entry_2, *value_entry_3;
extern GtkWidget *add_button, *delete_button;
extern GtkWidget *entry_list_frame;
extern GtkWidget *entry_list;
extern GtkWidget *help_text;

/* Builds the page, shows protection 0 and appends the page to
 * main_notebook, which must have no page yet. */
void create_config_page(void);

/* The three columns, left to right; each adds itself to columns_box. */
void create_protection_list(void);
void create_protection_detail_pane(void);
void create_entry_list_pane(void);

#endif
