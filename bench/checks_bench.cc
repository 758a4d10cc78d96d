// The content checks, the decoders, the body stage and a whole GET through
// the inspection, each on the vector path, the scalar path and (where it
// exists) the literal transcription of its steps, at the sizes a request
// brings. After the runs, a summary gives each path's speed against the
// transcription's.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc.h"
#include "checks.h"
#include "decode.h"
#include "httpd.h"
#include "inspection.h"
#include "prepare.h"
#include "reference_checks.h"
#include "scan_path.h"
#include "settings.h"

namespace {

using vrel::ScanPath;

// A clean form body: three escapes in 58 bytes, about 5%.
std::string form_text(size_t size) {
    // The unit is 58 bytes, and resize cuts the last repeat wherever size falls, so the tail can
    // split an escape: 200 = 3 × 58 + 26, and the text ends in "%2".
    const std::string unit = "name=John+Smith&city=New%20York&comment=Hello%2C+world%21&";
    std::string text;
    while (text.size() < size) {
        text += unit;
    }
    text.resize(size);
    return text;
}

// A body of the kind bench/wrk/post.lua posts, at the given size: words in
// named fields, joined by "+" or by one of the escapes, about one byte in
// twenty escaped; a fixed sequence picks the words.
std::string wrk_form_text(size_t size) {
    const char *words[] = {"order",   "delivery", "address", "north",   "street",  "garden",
                           "comment", "please",   "leave",   "parcel",  "behind",  "blue",
                           "door",    "thanks",   "weekend", "morning", "invoice", "company"};
    const char *escapes[] = {"%2C", "%2E", "%21", "%3F", "%27", "%C3%A9", "%0D%0A", "%3A"};
    // The generator keeps seed below 2^31 and uses its bits from 16 up, so a given size always
    // yields the same text. Each word draws one index and each join draws another. An escaped join
    // draws a third, so changing the order of the calls changes every later word.
    uint64_t seed = 12345;
    auto next_index = [&seed](size_t count) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return static_cast<size_t>(seed / 65536 % count);
    };
    std::string text;
    // Words are added while more than 16 bytes remain. Then resize pads with 'x', or cuts if the
    // last step ran past. Every twentieth word opens a field: count 0 writes "field1=", and count
    // 20 writes "&field2=".
    for (size_t count = 0; text.size() + 16 < size; ++count) {
        if (count % 20 == 0) {
            text += (count > 0 ? "&field" : "field") + std::to_string(count / 20 + 1) + "=";
        }
        text += words[next_index(std::size(words))];
        // A draw below 3 out of 10 escapes about three joins in ten; the others are plus signs.
        text += next_index(10) < 3 ? escapes[next_index(std::size(escapes))] : "+";
    }
    text.resize(size, 'x');
    return text;
}

// A form body without escapes.
std::string plain_text(size_t size) {
    const std::string unit = "name=John+Smith&city=New+York&comment=Hello+world&";
    std::string text;
    while (text.size() < size) {
        text += unit;
    }
    text.resize(size);
    return text;
}

// Cyrillic words escaped as a browser sends them: escapes only, but for
// the plus signs between the words.
std::string escaped_text(size_t size) {
    const std::string unit = "%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82+%D0%BC%D0%B8%D1%80+";
    std::string text;
    while (text.size() < size) {
        text += unit;
    }
    text.resize(size);
    return text;
}

// The default configuration, read as the module reads it.
void default_settings() {
    // Resetting the record first makes each benchmark start from the same values, whatever an
    // earlier run changed, such as the 128-word list.
    vrel_conf = vrel_settings{};
    vrel_conf.enabled = 1;
    vrel_conf.nop_number = 90;
    // Without the file, the record keeps only the two values set above, and the runs still go
    // ahead.
    FILE *file = fopen(VELDGARD_DEFAULT_CONF, "r");
    if (file != nullptr) {
        vrel_read_blocks(file);
        fclose(file);
    }
    // Runs after the file is read, so that the prepared scans follow the values just loaded.
    vrel::prepare_scans();
}

// 128 words of 4 to 16 bytes that the form text does not hold.
std::vector<std::string> &many_words() {
    // Built once, on the first call; the strings live for the rest of the process, which the
    // pointers stored by use_many_words rely on.
    static std::vector<std::string> words = [] {
        std::vector<std::string> list;
        unsigned seed = 12345;
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789/._-";
        for (int w = 0; w < 128; ++w) {
            // Unsigned arithmetic wraps modulo 2^32. Bits 16 and up pick a length of 4 + 0..12, so
            // 4 to 16 bytes, and each character comes from the 40 of alphabet; the - 1 drops its
            // terminator.
            seed = seed * 1103515245 + 12345;
            std::string word(4 + (seed >> 16) % 13, ' ');
            for (char &c : word) {
                seed = seed * 1103515245 + 12345;
                c = alphabet[(seed >> 16) % (sizeof alphabet - 1)];
            }
            list.push_back(word);
        }
        return list;
    }();
    return words;
}

void use_many_words() {
    std::vector<std::string> &words = many_words();
    vrel_conf.word_count = static_cast<int>(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        // The record holds pointers into the static strings, not copies.
        vrel_conf.words[i] = words[i].data();
    }
    // The word list changed, so the checks are prepared again after it is set.
    vrel::prepare_checks();
}

// Every check and stage switched on as the default configuration has it.
void everything_on(bool many) {
    default_settings();
    // Set after default_settings, so the file cannot switch it off.
    vrel_conf.printable_enabled = 1;
    if (many) {
        use_many_words();
    }
}

// The values 0, 1 and 2 index the reporter's per-side arrays, in this order.
enum class Side { vector, scalar, reference };

const char *side_name(Side side) {
    return side == Side::vector ? "vector" : side == Side::scalar ? "scalar" : "reference";
}

void use_side(Side side) {
    // Side::reference selects the avx2 path as well; its runs call the reference functions
    // directly instead.
    vrel::use_scan_path(side == Side::scalar ? ScanPath::scalar : ScanPath::avx2);
}

using Check = int (*)(const char *);

struct CheckPair {
    const char *name;
    Check fast;
    Check reference;
    // True swaps the file's word list for the 128 generated words.
    bool many_words;
};

const CheckPair check_pairs[] = {
    {"printable", vrel_check_printable, reference::printable, false},
    {"shellcode", vrel_check_shellcode, reference::shellcode, false},
    {"dotdot", vrel_check_dotdot, reference::dotdot, false},
    {"forbidden_words_6", vrel_check_forbidden_words, reference::forbidden_words, false},
    {"forbidden_words_128", vrel_check_forbidden_words, reference::forbidden_words, true},
};

void run_check(benchmark::State &state, const CheckPair &pair, Side side) {
    everything_on(pair.many_words);
    use_side(side);
    const Check check = side == Side::reference ? pair.reference : pair.fast;
    // Built outside the timed loop, so only the check is measured; the check takes a const
    // pointer, so one copy serves every round.
    const std::string text = form_text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(check(text.c_str()));
    }
    // Bytes are iterations times size: 1000 rounds at 4096 give 4,096,000, which the library turns
    // into a rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

struct DecoderPair {
    const char *name;
    void (*fast)(char *, int);
    void (*reference)(char *, int);
    std::string (*text)(size_t);
};

// The length is dropped so that the one-argument decoder fits the table's signature.
void fast_urldecode(char *text, int) {
    urldecode(text);
}

void reference_urldecode(char *text, int) {
    reference::urldecode(text);
}

const DecoderPair decoder_pairs[] = {
    {"urldecode", fast_urldecode, reference_urldecode, form_text},
    {"urldecode_post", urldecode_post, reference::urldecode_post, form_text},
    {"urldecode_post_wrk", urldecode_post, reference::urldecode_post, wrk_form_text},
    {"urldecode_post_plain", urldecode_post, reference::urldecode_post, plain_text},
    {"urldecode_post_escaped", urldecode_post, reference::urldecode_post, escaped_text},
};

// Each round decodes a fresh copy; the copy is part of the time.
void run_decoder(benchmark::State &state, const DecoderPair &pair, Side side) {
    use_side(side);
    auto decode = side == Side::reference ? pair.reference : pair.fast;
    const std::string text = pair.text(static_cast<size_t>(state.range(0)));
    std::string buffer = text;
    for (auto _ : state) {
        // Decoding works in place, so the input is restored each round; otherwise later rounds
        // would decode text that is already decoded.
        memcpy(buffer.data(), text.data(), text.size());
        decode(buffer.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One function per test, so the same stage runs over either the fast set or the reference set.
struct BodyChecks {
    Check words, dotdot, shellcode, printable;
    void (*decode)(char *, int);
};

// The body stage of the inspection: decode, then the five tests in order.
int body_stage(const BodyChecks &c, char *body, int length) {
    c.decode(body, length);
    // The tests stop at the first hit and return its code: 3 for words, 0 for length, 1 for
    // dot-dot, 4 for shellcode and 5 for printable, with -1 when none hits. A body with several
    // hits gets the code of the earliest test.
    if (vrel_conf.fwords_check_post_args == 1 && c.words(body) == 1) {
        return 3;
    }
    if (vrel_conf.longurl_enabled != 0 &&
        static_cast<long long>(strlen(body)) > vrel_conf.max_size_post) {
        return 0;
    }
    if (vrel_conf.dotdot_check_post_args == 1 && c.dotdot(body) == 1) {
        return 1;
    }
    if (vrel_conf.shellcodes_check_post_args == 1 && c.shellcode(body) == 1) {
        return 4;
    }
    if (vrel_conf.printable_check_post_args == 1 && c.printable(body) == 1) {
        return 5;
    }
    return -1;
}

void run_body_stage(benchmark::State &state, Side side) {
    // Unlike run_check, this uses the file's settings as read, with the default word list.
    default_settings();
    use_side(side);
    const BodyChecks fast = {vrel_check_forbidden_words, vrel_check_dotdot, vrel_check_shellcode,
                             vrel_check_printable, urldecode_post};
    const BodyChecks slow = {reference::forbidden_words, reference::dotdot, reference::shellcode,
                             reference::printable, reference::urldecode_post};
    const BodyChecks &checks = side == Side::reference ? slow : fast;
    const std::string text = form_text(static_cast<size_t>(state.range(0)));
    std::string buffer = text;
    for (auto _ : state) {
        // size + 1 copies the terminator too: decoding can end the string early, and the strlen in
        // the stage needs the full text back each round.
        memcpy(buffer.data(), text.data(), text.size() + 1);
        benchmark::DoNotOptimize(body_stage(checks, buffer.data(), static_cast<int>(text.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A browser's GET: ten headers and a 59-byte query, through the whole
// inspection under the default configuration, in the stand-in's API.
void run_get(benchmark::State &state, Side side) {
    default_settings();
    use_side(side);
    // One pool holds the URI, header table and unparsed URI for every round, and it is destroyed
    // after the loop.
    pool *p = ap_make_sub_pool(nullptr);
    request_rec r{};
    r.pool = p;
    r.method = "GET";
    r.uri = ap_pstrdup(p, "/products/index.html");
    r.headers_in = ap_make_table(p, 10);
    const char *headers[][2] = {
        {"Host", "127.0.0.1:8080"},
        {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"},
        {"Accept",
         "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.5"},
        {"Accept-Encoding", "gzip, deflate, br"},
        {"Connection", "keep-alive"},
        {"Referer", "http://127.0.0.1:8080/products/"},
        {"Cookie", "session=8f14e45fceea167a5a36dedd4bea2543; theme=light"},
        {"Upgrade-Insecure-Requests", "1"},
        {"Cache-Control", "max-age=0"},
    };
    for (const auto &header : headers) {
        ap_table_add(r.headers_in, header[0], header[1]);
    }
    const std::string query = "q=request+filter&lang=en&page=2&sort=date&view=list&n=20001";
    // r.args points into this writable copy; it stays valid because args is never resized.
    std::string args = query;
    r.args = args.data();
    r.unparsed_uri = ap_pstrdup(p, (std::string(r.uri) + "?" + query).c_str());
    // No byte count is set here, so the summary shows this run in nanoseconds.
    for (auto _ : state) {
        // The query and its terminator are copied back before each call, so every call sees the
        // same bytes even if the inspection changes r.args in place.
        memcpy(args.data(), query.c_str(), query.size() + 1);
        benchmark::DoNotOptimize(vrel_check_request(&r));
    }
    ap_destroy_pool(p);
}

// Each run's time per iteration, by its name without the side, for the
// summary of ratios after the console's report.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    // Keys drop the side from the name, so "dotdot/scalar/4096" becomes "dotdot/4096" and the
    // three sides of one benchmark share a row.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            for (Side side : {Side::vector, Side::scalar, Side::reference}) {
                const std::string tag = std::string("/") + side_name(side);
                const size_t at = name.find(tag);
                if (at != std::string::npos) {
                    const std::string key = name.substr(0, at) + name.substr(at + tag.size());
                    // Real time in the run's unit is divided by that unit's multiplier to give
                    // seconds, then scaled to ns: 3.5 in microseconds gives 3.5 / 1e6 × 1e9 = 3500
                    // ns. A new row starts with all three slots at zero.
                    times_[key][static_cast<int>(side)] =
                        run.GetAdjustedRealTime() /
                        benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
                    // Only runs that called SetBytesProcessed have a bytes_per_second counter; the
                    // others get 0 and are shown as times.
                    bytes_[key] = run.counters.count("bytes_per_second") != 0
                                      ? run.counters.at("bytes_per_second").value
                                      : 0;
                    if (bytes_[key] > 0) {
                        rates_[key][static_cast<int>(side)] = run.counters.at("bytes_per_second");
                    }
                }
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Printed after the console's own report; rows come in map order, sorted by key.
        printf("\n%-36s %12s %12s %12s %12s %9s %9s\n", "benchmark", "vector", "scalar",
               "reference", "vector time", "vec/ref", "sca/ref");
        for (const auto &[key, t] : times_) {
            printf("%-36s %12s %12s %12s %10.0f ns %9s %9s\n", key.c_str(), shown(key, 0).c_str(),
                   shown(key, 1).c_str(), shown(key, 2).c_str(), t[0], ratio(t[2], t[0]).c_str(),
                   ratio(t[2], t[1]).c_str());
        }
    }

   private:
    // Reference time over path time, so a higher number means faster: 5000 ns against 500 ns shows
    // "10.0x". A side that never ran has time 0 and shows "-".
    static std::string ratio(double reference, double path) {
        if (reference == 0 || path == 0) {
            return "-";
        }
        char text[32];
        snprintf(text, sizeof text, "%.1fx", reference / path);
        return text;
    }
    std::string shown(const std::string &key, int side) {
        char text[32];
        // A side that never ran still reads 0 here, from the zeroed slots of its row.
        const double time = times_[key][side];
        if (time == 0) {
            return "-";
        }
        if (bytes_[key] > 0) {
            // The rate is in bytes per second, so 2.5e9 prints as "2.50 GB/s".
            snprintf(text, sizeof text, "%.2f GB/s", rates_[key][side].value / 1e9);
        } else {
            snprintf(text, sizeof text, "%.0f ns", time);
        }
        return text;
    }
    // Nanoseconds per iteration by key, indexed by Side.
    std::map<std::string, double[3]> times_;
    // The last byte rate stored for the key; it only tells whether the row shows rates.
    std::map<std::string, double> bytes_;
    // The bytes_per_second counter for each side, set only for runs that count bytes.
    std::map<std::string, benchmark::Counter[3]> rates_;
};

// 200 B, 4 KiB, 64 KiB and 1 MiB.
const int64_t sizes[] = {200, 4096, 65536, 1 << 20};

void register_all() {
    const Side sides[] = {Side::vector, Side::scalar, Side::reference};
    for (const CheckPair &pair : check_pairs) {
        for (Side side : sides) {
            // Names take the form "name/side", and the library appends the argument, as in
            // "dotdot/vector/4096". The lambda holds pair by reference, which stays valid because
            // the tables are static arrays.
            auto *b = benchmark::RegisterBenchmark(
                (std::string(pair.name) + "/" + side_name(side)).c_str(),
                [&pair, side](benchmark::State &state) { run_check(state, pair, side); });
            for (int64_t size : sizes) {
                b->Arg(size);
            }
        }
    }
    for (const DecoderPair &pair : decoder_pairs) {
        for (Side side : sides) {
            auto *b = benchmark::RegisterBenchmark(
                (std::string(pair.name) + "/" + side_name(side)).c_str(),
                [&pair, side](benchmark::State &state) { run_decoder(state, pair, side); });
            for (int64_t size : sizes) {
                b->Arg(size);
            }
        }
    }
    for (Side side : sides) {
        // One 64 KiB body, timed in microseconds.
        benchmark::RegisterBenchmark(
            (std::string("body_stage/") + side_name(side)).c_str(),
            [side](benchmark::State &state) { run_body_stage(state, side); })
            ->Arg(65536)
            ->Unit(benchmark::kMicrosecond);
    }
    // No reference side is registered for the whole request, so both ratio columns of its row show
    // "-".
    for (Side side : {Side::vector, Side::scalar}) {
        benchmark::RegisterBenchmark((std::string("check_request_get/") + side_name(side)).c_str(),
                                     [side](benchmark::State &state) { run_get(state, side); });
    }
}

}  // namespace

int main(int argc, char **argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter prints the console report, then the ratio table from Finalize.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
