/* A picture widget from compiled-in XPM data. */
#ifndef DORV_XPM_PICTURE_H
#define DORV_XPM_PICTURE_H

#include <gtk/gtk.h>

/* Realises window (the picture's pixmap lives on its screen) and returns a
 * new, not yet shown pixmap widget; "None" pixels take the window style's
 * normal background colour and are cleared in the mask. */
GtkWidget *create_xpm_picture(GtkWidget *window, const char *const *xpm);

#endif
