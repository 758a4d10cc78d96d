/* Showing one protection at a time: the selection of the protections list,
 * the detail pane set up from the settings record, and the help texts. */
#ifndef DORV_PROTECTION_PANE_H
#define DORV_PROTECTION_PANE_H

#include <gtk/gtk.h>

#include "config_text.h"
#include "settings.h"

#define DORV_PROTECTION_COUNT 7

extern int current_protection;   /* shown protection 0 to 6; -1 before any */
extern int selected_entry_index; /* row of entry_list that Delete removes; -1 none */

extern const char *const protection_names[DORV_PROTECTION_COUNT];
extern const char *const protection_help_texts[DORV_PROTECTION_COUNT];

/* Takes the shown value entries into the record ("%i"; no number: kept). */
void commit_shown_values(void);

/* "select_child" of protections_list. */
void on_protection_selected(GtkList *list, GtkWidget *child, gpointer data);

/* What the pane's check buttons stand for in one protection; null where a
 * button stores nothing. */
struct protection_switches {
    int vrel_settings::*enabled;
    int vrel_settings::*check_url;
    int vrel_settings::*check_headers;
    int vrel_settings::*check_get_args;
    int vrel_settings::*check_post_args;
};

/* The shown protection's switches; null when none is shown. */
const protection_switches *shown_switches(void);
/* The shown protection's list; null when it has none. */
const entry_list_fields *shown_entry_list(void);

/* Appends a shown row to entry_list. */
void append_entry_row(const char *text);

#endif
