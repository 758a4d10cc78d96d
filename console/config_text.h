/* The text of vrel.conf that the console writes for a settings record. It
 * needs no toolkit, so that it builds and is tested on its own. */
#ifndef DORV_CONFIG_TEXT_H
#define DORV_CONFIG_TEXT_H

#include <string>

#include "settings.h"

/* A word or method list of the record. */
struct entry_list_fields {
    int vrel_settings::*count;
    char *(vrel_settings::*entries)[VREL_MAX_ENTRIES];
};

/* The whole file's text for the record, as "Save Configuration" writes it. */
std::string config_file_text(const vrel_settings &settings);

#endif
