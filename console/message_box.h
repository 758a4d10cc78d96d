/* The console's one kind of message: a "Warning" window with the text. */
#ifndef DORV_MESSAGE_BOX_H
#define DORV_MESSAGE_BOX_H

#include <gtk/gtk.h>

extern int message_quit_flag;

/* quit_after 1: closing the box ends the main loop. */
void show_message(const char *text, int quit_after);
gint on_message_delete(GtkWidget *widget, GdkEvent *event, gpointer data);

#endif
