// Text buttons: the command column, Add and Delete, Ok and Cancel.

#include "labelled_button.h"

GtkWidget *add_labelled_button(GtkWidget *box, const char *label, GtkSignalFunc handler) {
    GtkWidget *button = gtk_button_new_with_label(label);
    gtk_box_pack_start(GTK_BOX(box), button, TRUE, TRUE, 0);
    gtk_widget_show(button);
    gtk_signal_connect(GTK_OBJECT(button), "clicked", handler, nullptr);
    return button;
}
