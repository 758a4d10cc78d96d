/* The console's text buttons, which all fill their share of a box. */
#ifndef DORV_LABELLED_BUTTON_H
#define DORV_LABELLED_BUTTON_H

#include <gtk/gtk.h>

/* A new button with a text label, packed at the start of box with
 * (TRUE, TRUE, 0), shown, and its "clicked" connected to handler without
 * user data. */
GtkWidget *add_labelled_button(GtkWidget *box, const char *label, GtkSignalFunc handler);

#endif
