/* The console's two pictures, XPM data drawn by make_pictures.py. */
#ifndef DORV_PICTURES_H
#define DORV_PICTURES_H

extern const char *const splash_xpm[];      /* 370 x 240 */
extern const char *const side_banner_xpm[]; /* 135 x 315 */

#endif
