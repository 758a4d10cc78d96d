/* The console's reader of /etc/vrel/vrel.conf. */
#ifndef DORV_CONFIG_FILE_H
#define DORV_CONFIG_FILE_H

#include <gtk/gtk.h>

extern const char vrel_config_path[]; /* "/etc/vrel/vrel.conf" */

/* Fills the console's vrel_conf from the file; when the file cannot be
 * opened, reports it and ends the process with status 255. */
void config_read_file(const char *path);

#endif
