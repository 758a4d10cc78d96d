// Every integer field of the settings record, by name, and the readers'
// list copies, for tests and fuzz targets that compare whole records.
#ifndef VELDGARD_TESTS_SETTINGS_RECORD_H
#define VELDGARD_TESTS_SETTINGS_RECORD_H

#include <cstdlib>
#include <string>
#include <vector>

#include "settings.h"

// Pairs a printable name with a pointer to an int member, so one loop can read the same field from
// two records through `record.*field` and name it when they differ.
struct SettingsField {
    const char *name;
    int vrel_settings::*field;
};

// Declared inline, so every translation unit that includes the header shares this one array.
// word_count and method_count are listed too, so a wrong count is reported once as a field and
// again through the list comparison.
inline const SettingsField kSettingsFields[] = {
    {"enabled", &vrel_settings::enabled},
    {"longurl_enabled", &vrel_settings::longurl_enabled},
    {"max_size_url", &vrel_settings::max_size_url},
    {"max_size_get", &vrel_settings::max_size_get},
    {"max_size_post", &vrel_settings::max_size_post},
    {"dotdot_enabled", &vrel_settings::dotdot_enabled},
    {"dotdot_check_uri", &vrel_settings::dotdot_check_uri},
    {"dotdot_check_get_args", &vrel_settings::dotdot_check_get_args},
    {"dotdot_check_post_args", &vrel_settings::dotdot_check_post_args},
    {"dotdot_check_headers", &vrel_settings::dotdot_check_headers},
    {"longheaders_enabled", &vrel_settings::longheaders_enabled},
    {"max_size_key", &vrel_settings::max_size_key},
    {"max_size_value", &vrel_settings::max_size_value},
    {"fwords_enabled", &vrel_settings::fwords_enabled},
    {"fwords_check_uri", &vrel_settings::fwords_check_uri},
    {"fwords_check_get_args", &vrel_settings::fwords_check_get_args},
    {"fwords_check_post_args", &vrel_settings::fwords_check_post_args},
    {"fwords_check_headers", &vrel_settings::fwords_check_headers},
    {"word_count", &vrel_settings::word_count},
    {"shellcodes_enabled", &vrel_settings::shellcodes_enabled},
    {"nop_number", &vrel_settings::nop_number},
    {"shellcodes_check_uri", &vrel_settings::shellcodes_check_uri},
    {"shellcodes_check_get_args", &vrel_settings::shellcodes_check_get_args},
    {"shellcodes_check_post_args", &vrel_settings::shellcodes_check_post_args},
    {"shellcodes_check_headers", &vrel_settings::shellcodes_check_headers},
    {"printable_enabled", &vrel_settings::printable_enabled},
    {"printable_check_uri", &vrel_settings::printable_check_uri},
    {"printable_check_get_args", &vrel_settings::printable_check_get_args},
    {"printable_check_post_args", &vrel_settings::printable_check_post_args},
    {"printable_check_headers", &vrel_settings::printable_check_headers},
    {"method_enabled", &vrel_settings::method_enabled},
    {"method_count", &vrel_settings::method_count},
};

// Releases the list copies that the readers made; the module itself never
// does, so each test cleans up after its own reads.
inline void release_lists(vrel_settings &record) {
    // Frees only the first word_count entries; nothing beyond the count is touched. Each of those
    // entries must come from malloc or be null.
    for (int i = 0; i < record.word_count; ++i) {
        free(record.words[i]);
    }
    for (int i = 0; i < record.method_count; ++i) {
        free(record.methods[i]);
    }
    // Zeroing the counts makes a second call, or the next read_text, free nothing twice. The freed
    // pointers stay in the arrays but fall outside the counts.
    record.word_count = 0;
    record.method_count = 0;
}

// Copies the first count entries into strings so GoogleTest can compare and print whole lists. A
// null entry becomes "(null)" rather than being dereferenced. A count of zero or less gives an
// empty list.
inline std::vector<std::string> list_entries(char *const *entries, int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        list.emplace_back(entries[i] == nullptr ? "(null)" : entries[i]);
    }
    return list;
}

#endif
