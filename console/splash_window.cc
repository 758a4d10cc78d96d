// The splash: a picture that stands for four seconds while the console
// reads its settings and builds the hidden main window.

#include "splash_window.h"

#include "centred_window.h"
#include "main_window.h"
#include "pictures/pictures.h"
#include "xpm_picture.h"

GtkWidget *splash_window = nullptr;

namespace {

constexpr guint32 kSplashMilliseconds = 4000;

}  // namespace

void create_splash_window(void) {
    splash_window = create_centred_window("Veldgard Admin GUI", 370, 240);

    GtkWidget *picture = create_xpm_picture(splash_window, splash_xpm);
    gtk_container_add(GTK_CONTAINER(splash_window), picture);
    gtk_widget_show(picture);

    // The timer counts from here, so slow start-up work shortens the splash.
    gtk_timeout_add(kSplashMilliseconds, on_splash_timeout, nullptr);
    gtk_signal_connect(GTK_OBJECT(splash_window), "delete_event", GTK_SIGNAL_FUNC(on_splash_delete),
                       nullptr);
    gtk_widget_show(splash_window);
}

gint on_splash_timeout(gpointer) {
    gtk_widget_hide(splash_window);
    gtk_widget_destroy(splash_window);
    gtk_widget_show(main_window);
    return FALSE;
}

// Closing the splash only hides it: the timer still destroys it and shows
// the main window.
gint on_splash_delete(GtkWidget *, GdkEvent *, gpointer) {
    gtk_widget_hide(splash_window);
    return TRUE;
}
