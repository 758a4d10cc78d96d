// The console's writer, then the module's reader: any record that the
// console can hold (entries of 1 to 128 characters without white space, as
// its Add takes them) is saved so that the module reads it back the same,
// and saving that again gives the same text.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "config_text.h"
#include "conf_support.h"
#include "fuzz_support.h"
#include "settings.h"
#include "settings_record.h"

namespace {

using fuzz::require;

// An entry as the console's Add takes it; empty when the text gives none.
std::string console_entry(FuzzedDataProvider &input) {
    std::string entry;
    for (char c : input.ConsumeRandomLengthString(VREL_MAX_TOKEN)) {
        if (c != '\0' && !std::isspace(static_cast<unsigned char>(c))) {
            entry += c;
        }
    }
    return entry;
}

void fill_list(FuzzedDataProvider &input, std::vector<std::string> &texts, char **entries,
               int &count) {
    int wanted = input.ConsumeIntegralInRange(0, VREL_MAX_ENTRIES);
    for (int i = 0; i < wanted && input.remaining_bytes() > 0; ++i) {
        std::string entry = console_entry(input);
        if (!entry.empty()) {
            texts.push_back(entry);
        }
    }
    count = static_cast<int>(texts.size());
    for (int i = 0; i < count; ++i) {
        entries[i] = texts[i].data();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    vrel_settings record{};
    for (const SettingsField &f : kSettingsFields) {
        record.*f.field = input.ConsumeIntegral<int>();
    }
    record.enabled = 1;  // no key holds it: the module's reader sets it
    std::vector<std::string> words;
    std::vector<std::string> methods;
    fill_list(input, words, record.words, record.word_count);
    fill_list(input, methods, record.methods, record.method_count);

    std::string saved = config_file_text(record);
    require(fuzz::read_conf_as_module(saved.data(), saved.size()) == 1, "the saved file is taken");
    require(fuzz::same_record(vrel_conf, record), "what is saved reads back the same");
    require(config_file_text(vrel_conf) == saved, "saving what was read gives the same text");
    return 0;
}
