/* The console's reader and writer of /etc/vrel/vrel.conf. */
#ifndef DORV_CONFIG_FILE_H
#define DORV_CONFIG_FILE_H

#include <gtk/gtk.h>

#include "config_text.h"
#include "settings.h"

extern const char vrel_config_path[]; /* "/etc/vrel/vrel.conf" */

/* Fills the console's vrel_conf from the file; when the file cannot be
 * opened, reports it and ends the process with status 255. */
void config_read_file(const char *path);

/* "Save Configuration": takes the shown values into the record and writes
 * the whole record to vrel_config_path, replacing the old file only once
 * the new one is complete on disk. */
void config_write_file(GtkWidget *widget, gpointer data);

#endif
