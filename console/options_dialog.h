/* The options dialog and ~/.dorvadminrc, the paths of apxs and apachectl. */
#ifndef DORV_OPTIONS_DIALOG_H
#define DORV_OPTIONS_DIALOG_H

#include <gtk/gtk.h>

/* Menu row "/Action/Options". */
void create_options_dialog(GtkWidget *widget, gpointer data);

#endif
