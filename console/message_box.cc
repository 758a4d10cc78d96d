// The "Warning" box through which the console reports everything.

#include "message_box.h"

#include <cstring>

#include "centred_window.h"
#include "main_window.h"

int message_quit_flag = 0;

void show_message(const char *text, int quit_after) {
    message_quit_flag = quit_after;

    GtkWidget *box =
        create_centred_window("Warning", static_cast<gint>(strlen(text)) * 8 + 100, 130);
    gtk_signal_connect(GTK_OBJECT(box), "delete_event", GTK_SIGNAL_FUNC(on_message_delete),
                       nullptr);

    GtkWidget *label = gtk_label_new(text);
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_widget_show(label);
    gtk_widget_show(box);
}

gint on_message_delete(GtkWidget *widget, GdkEvent *, gpointer) {
    gtk_widget_hide(widget);
    gtk_widget_destroy(widget);
    // Only the latest call's flag counts, and only exactly 1 ends the program.
    if (message_quit_flag == 1) {
        quit_main_loop(nullptr, nullptr);
    }
    return TRUE;
}
