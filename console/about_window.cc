// The about window: product, version, what it is and who makes it.

#include "about_window.h"

#include "centred_window.h"

const char about_text[] =
    "Veldgard 2.00 for Apache Web Server\n"
    "HTTP Firewall/IDS\n"
    "\n"
    "The Veldgard Project\n"
    "https://veldgard.example.org/";

void create_about_window(gpointer, guint, GtkWidget *) {
    // Each call builds a new 350 × 130 window, which the handler below removes when it is closed.
    GtkWidget *window = create_centred_window("About Veldgard", 350, 130);
    gtk_signal_connect(GTK_OBJECT(window), "delete_event", GTK_SIGNAL_FUNC(on_about_delete),
                       nullptr);

    GtkWidget *box = gtk_hbox_new(FALSE, 1);
    gtk_container_set_border_width(GTK_CONTAINER(box), 20);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);

    GtkWidget *label = gtk_label_new(about_text);
    // The lines are centred within the label, and the label expands to fill the box.
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_widget_show(label);
    gtk_widget_show(window);
}

gint on_about_delete(GtkWidget *widget, GdkEvent *, gpointer) {
    gtk_widget_hide(widget);
    gtk_widget_destroy(widget);
    // TRUE stops the default handling of the delete event, since the widget is already destroyed
    // here.
    return TRUE;
}
