/* The logs page: the tail of /etc/vrel/vrel.log, followed once a second. */
#ifndef DORV_LOGS_PAGE_H
#define DORV_LOGS_PAGE_H

#include <gtk/gtk.h>

void create_logs_page(void); /* appends page 1 to main_notebook */
void log_load_initial(void); /* fills the page and arms the poll */
gint log_refresh_timeout(gpointer data);

#endif
