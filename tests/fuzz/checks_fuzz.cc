// The five content checks, given the text alone and with its length, under
// settings drawn from the input (switches, threshold, up to 128 words, the
// scan path, one row of the junk table changed), each compared with the
// literal transcription of its steps.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "checks.h"
#include "junk_scan.h"
#include "measured.h"
#include "prepare.h"
#include "reference_checks.h"
#include "scan_path.h"
#include "settings.h"

namespace {

// pick 0 to 3 gives 0, 1, 2 or -1, and pick 4 takes any int from the input. For example, pick 3
// yields -1.
int switch_value(FuzzedDataProvider &input) {
    const int values[] = {0, 1, 2, -1};
    const uint8_t pick = input.ConsumeIntegralInRange<uint8_t>(0, 4);
    return pick < 4 ? values[pick] : input.ConsumeIntegral<int>();
}

// Half the time a threshold near the useful range, from -3 to 200; otherwise any int, extremes
// included.
int threshold(FuzzedDataProvider &input) {
    return input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(-3, 200)
                               : input.ConsumeIntegral<int>();
}

// Aborting makes libFuzzer keep the input as a finding; the message names the check and both
// answers.
void same(int fast, int slow, const char *check) {
    if (fast != slow) {
        fprintf(stderr, "%s: fast %d, reference %d\n", check, fast, slow);
        abort();
    }
}

// A row of a copy of the table with its switch or its comparison changed.
std::vector<junk_instruction> changed_table(FuzzedDataProvider &input) {
    // The rows are copied, so the table the checks use is left as it is.
    std::vector<junk_instruction> rows(intel_njunk, intel_njunk + VREL_JUNK_ROWS);
    junk_instruction &row = rows[input.ConsumeIntegralInRange<size_t>(0, rows.size() - 1)];
    row.active = input.ConsumeBool() ? 1 : 0;
    row.match_mode = input.ConsumeIntegralInRange<int>(0, 2);
    // The prefix length ranges from -1 to one past the row's length, covering both sides of each
    // end.
    row.prefix_length = input.ConsumeIntegralInRange<int>(-1, row.length + 1);
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    vrel::use_scan_path(input.ConsumeBool() ? vrel::ScanPath::avx2 : vrel::ScanPath::scalar);
    // The settings are reset for every input, so nothing from the previous run carries over.
    vrel_conf = vrel_settings{};
    vrel_conf.printable_enabled = switch_value(input);
    vrel_conf.shellcodes_enabled = switch_value(input);
    vrel_conf.dotdot_enabled = switch_value(input);
    vrel_conf.fwords_enabled = switch_value(input);
    vrel_conf.nop_number = threshold(input);

    // The strings live in words until the function returns, and vrel_conf.words only points into
    // them.
    std::vector<std::string> words(input.ConsumeIntegralInRange<size_t>(0, VREL_MAX_ENTRIES));
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = input.ConsumeRandomLengthString(128);
        vrel_conf.words[i] = words[i].data();
    }
    vrel_conf.word_count = static_cast<int>(words.size());
    // Called after every switch, the threshold and the words are set for this input.
    vrel::prepare_checks();
    const std::vector<junk_instruction> rows = changed_table(input);

    // All remaining bytes form the text. Since every check reads it through c_str(), it ends at
    // the first NUL, and n is that NUL-ended length, not text.size().
    const std::string text = input.ConsumeRemainingBytesAsString();
    const char *t = text.c_str();
    same(vrel_check_printable(t), reference::printable(t), "printable");
    same(vrel_check_shellcode(t), reference::shellcode(t), "shellcode");
    same(vrel_check_dotdot(t), reference::dotdot(t), "dotdot");
    same(vrel_check_forbidden_words(t), reference::forbidden_words(t), "forbidden words");
    const size_t n = strlen(t);
    same(vrel::check_printable(t, n), reference::printable(t), "printable, measured");
    same(vrel::check_shellcode(t, n), reference::shellcode(t), "shellcode, measured");
    same(vrel::check_dotdot(t, n), reference::dotdot(t), "dotdot, measured");
    same(vrel::check_forbidden_words(t, n), reference::forbidden_words(t),
         "forbidden words, measured");
    // The changed table is tried only when the shellcode switch is on. The bool from finds is
    // turned into 1 or 0 to compare with the reference.
    if (vrel_conf.shellcodes_enabled != 0) {
        const vrel::JunkScan scan(rows.data(), rows.size());
        same(scan.finds(t, strlen(t), vrel_conf.nop_number) ? 1 : 0,
             reference::shellcode(t, rows.data(), rows.size()), "shellcode, changed table");
    }
    return 0;
}
