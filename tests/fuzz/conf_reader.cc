// The module's reader of vrel.conf over any file contents. Whatever the
// file holds, the reader takes it, its lists stay within their bounds and
// hold tokens of the file, a field changes only when the file names its
// key, and the console saves the record so that it reads back the same.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "config_text.h"
#include "conf_support.h"
#include "fuzz_support.h"
#include "settings.h"
#include "settings_record.h"

namespace {

using vs = vrel_settings;
using fuzz::require;

// Each integer field and the key that sets it.
struct FieldKey {
    int vs::*field;
    const char *key;
};

const FieldKey kFieldKeys[] = {
    {&vs::longurl_enabled, "Enabled"},
    {&vs::max_size_url, "MaxSizeUrl"},
    {&vs::max_size_get, "MaxSizeGet"},
    {&vs::max_size_post, "MaxSizePost"},
    {&vs::dotdot_enabled, "Enabled"},
    {&vs::dotdot_check_uri, "CheckUri"},
    {&vs::dotdot_check_get_args, "CheckGetArgs"},
    {&vs::dotdot_check_post_args, "CheckPostArgs"},
    {&vs::dotdot_check_headers, "CheckHeaders"},
    {&vs::longheaders_enabled, "Enabled"},
    {&vs::max_size_key, "MaxSizeKey"},
    {&vs::max_size_value, "MaxSizeValue"},
    {&vs::fwords_enabled, "Enabled"},
    {&vs::fwords_check_uri, "CheckUri"},
    {&vs::fwords_check_get_args, "CheckGetArgs"},
    {&vs::fwords_check_post_args, "CheckPostArgs"},
    {&vs::fwords_check_headers, "CheckHeaders"},
    {&vs::word_count, "Word"},
    {&vs::shellcodes_enabled, "Enabled"},
    {&vs::nop_number, "NopNumber"},
    {&vs::shellcodes_check_uri, "CheckUri"},
    {&vs::shellcodes_check_get_args, "CheckGetArgs"},
    {&vs::shellcodes_check_post_args, "CheckPostArgs"},
    {&vs::shellcodes_check_headers, "CheckHeaders"},
    {&vs::printable_enabled, "Enabled"},
    {&vs::printable_check_uri, "CheckUri"},
    {&vs::printable_check_get_args, "CheckGetArgs"},
    {&vs::printable_check_post_args, "CheckPostArgs"},
    {&vs::printable_check_headers, "CheckHeaders"},
    {&vs::method_enabled, "Enabled"},
    {&vs::method_count, "Method"},
};

// The record as the module starts each read.
vrel_settings reset_record() {
    vrel_settings record{};
    record.enabled = 1;
    record.nop_number = 90;
    return record;
}

bool is_token(const char *entry) {
    size_t length = std::strlen(entry);
    if (length == 0 || length > VREL_MAX_TOKEN) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::isspace(static_cast<unsigned char>(entry[i]))) {
            return false;
        }
    }
    return true;
}

void require_list(char *const *entries, int count, const std::string &file) {
    require(count >= 0 && count <= VREL_MAX_ENTRIES, "a list holds at most 128 entries");
    for (int i = 0; i < count; ++i) {
        require(entries[i] != nullptr && is_token(entries[i]),
                "an entry is 1 to 128 characters without white space");
        require(file.find(entries[i]) != std::string::npos, "an entry is a text of the file");
    }
    for (int i = count; i < VREL_MAX_ENTRIES; ++i) {
        require(entries[i] == nullptr, "no entry past the list's count");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    require(fuzz::read_conf_as_module(data, size) == 1, "the module takes root's 0400 file");
    const std::string file(reinterpret_cast<const char *>(data), size);

    require_list(vrel_conf.words, vrel_conf.word_count, file);
    require_list(vrel_conf.methods, vrel_conf.method_count, file);
    const vrel_settings reset = reset_record();
    require(vrel_conf.enabled == 1, "no key sets the module switch");
    for (const FieldKey &f : kFieldKeys) {
        require(vrel_conf.*f.field == reset.*f.field || file.find(f.key) != std::string::npos,
                "a field changes only when the file names its key");
    }

    // The copies of this read stay in the saved record; the reading of the
    // saved text makes copies of its own.
    vrel_settings read = vrel_conf;
    std::string saved = config_file_text(read);
    vrel_conf = vrel_settings{};
    require(fuzz::read_conf_as_module(saved.data(), saved.size()) == 1, "the saved file is taken");
    require(fuzz::same_record(vrel_conf, read), "what is saved reads back the same");
    release_lists(read);
    return 0;
}
