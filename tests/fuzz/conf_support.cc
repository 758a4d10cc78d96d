/*
 * Reads a fuzz input as the module reads vrel.conf, and compares two settings records.
 * read_conf_as_module writes the bytes as a 0400 vrel.conf in the scratch directory, points the
 * module's log there, releases earlier list copies and runs vrel_parse_config. same_record checks
 * every field of kSettingsFields, then both lists through list_entries up to each record's count.
 */
#include "conf_support.h"

#include <cstring>
#include <unistd.h>

#include "config_file.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "settings.h"
#include "settings_record.h"

namespace fuzz {

bool same_record(const vrel_settings &a, const vrel_settings &b) {
    for (const SettingsField &f : kSettingsFields) {
        if (a.*f.field != b.*f.field) {
            return false;
        }
    }
    return list_entries(a.words, a.word_count) == list_entries(b.words, b.word_count) &&
           list_entries(a.methods, a.method_count) == list_entries(b.methods, b.method_count);
}

int read_conf_as_module(const void *data, size_t size) {
    // The euid must be 0 because the module takes only a vrel.conf owned by root.
    require(geteuid() == 0, "runs as root, as the module takes only root's vrel.conf");
    const std::string &dir = scratch_dir();
    // The module's messages go to the scratch directory's vrel.log.
    std::strncpy(path, dir.c_str(), sizeof path - 1);
    write_file(dir + "/vrel.conf", data, size, 0400);
    release_lists(vrel_conf);
    return vrel_parse_config(dir.c_str());
}

}  // namespace fuzz
