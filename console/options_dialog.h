/* The options dialog and ~/.dorvadminrc, the paths of apxs and apachectl. */
#ifndef DORV_OPTIONS_DIALOG_H
#define DORV_OPTIONS_DIALOG_H

#include <gtk/gtk.h>

/* Item-factory callback of "/Action/Options"; its arguments are ignored. */
void create_options_dialog(gpointer data, guint action, GtkWidget *item);

#endif
