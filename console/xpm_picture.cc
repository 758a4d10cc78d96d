// Pixmap widgets from the compiled-in pictures.

#include "xpm_picture.h"

GtkWidget *create_xpm_picture(GtkWidget *window, const char *const *xpm) {
    gtk_widget_realize(window);
    GtkStyle *style = gtk_widget_get_style(window);
    GdkBitmap *mask = nullptr;
    // The toolkit only reads the data; its signature predates const.
    GdkPixmap *pixmap = gdk_pixmap_create_from_xpm_d(
        window->window, &mask, &style->bg[GTK_STATE_NORMAL], const_cast<gchar **>(xpm));
    GtkWidget *picture = gtk_pixmap_new(pixmap, mask);
    // The widget holds its own references.
    g_object_unref(pixmap);
    g_object_unref(mask);
    return picture;
}
