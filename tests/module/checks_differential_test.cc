// The fast checks and decoders against the literal transcriptions of their
// steps, on both scan paths: every length up to a few hundred at every
// alignment, and random and adversarial texts, thresholds, switches and
// word lists. Each text ends at the end of its own allocation, so a scan
// that reads past its NUL is caught under the address sanitizer.

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks.h"
#include "decode.h"
#include "byte_set.h"
#include "junk_scan.h"
#include "measured.h"
#include "prepare.h"
#include "reference_checks.h"
#include "scan_path.h"
#include "settings.h"

namespace {

using vrel::ScanPath;

// A text copied to the end of an allocation of its own, after offset bytes.
class PlacedText {
   public:
    PlacedText(const std::string &text, size_t offset)
        : storage_(new char[offset + text.size() + 1]), text_(storage_.get() + offset) {
        memcpy(text_, text.c_str(), text.size() + 1);
    }
    char *get() const { return text_; }

   private:
    std::unique_ptr<char[]> storage_;
    char *text_;
};

std::string junk_bytes() {
    std::string bytes;
    for (const junk_instruction &row : intel_njunk) {
        if (row.active) {
            bytes += row.bytes;
        }
    }
    return bytes;
}

// Texts drawn from alphabets that make each check's findings likely.
struct Alphabets {
    std::string junk = junk_bytes();
    std::string junk_mix = junk +
                           "a \\\x94"
                           "0";
    std::string traversal = "../\\a";
    std::string escapes = std::string("%0123456789abcdefABCDEFgG+ \x80\xff", 29);
    std::string every;  // 0x01 to 0xFF
    std::string printable_mix = "abc XYZ~ \t\x7f\x80\xe9";
    Alphabets() {
        for (int byte = 1; byte < 256; ++byte) {
            every += static_cast<char>(byte);
        }
    }
};

class Random {
   public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    size_t below(size_t bound) {
        return std::uniform_int_distribution<size_t>(0, bound - 1)(engine_);
    }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

    std::string text(const std::string &alphabet, size_t length) {
        std::string text(length, ' ');
        for (char &c : text) {
            c = alphabet[below(alphabet.size())];
        }
        return text;
    }
    std::string tokens(const std::vector<std::string> &pieces, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += pieces[below(pieces.size())];
        }
        return text;
    }
    // Mostly short texts, some across several vector blocks, a few long.
    size_t length() {
        const size_t kind = below(20);
        return kind < 14 ? below(80) : kind < 19 ? below(400) : below(5000);
    }
    // A threshold of every kind: 0, 1, negative, beyond the length, near it.
    int threshold(size_t length) {
        const int n = static_cast<int>(length);
        const int choices[] = {0,
                               1,
                               -1,
                               -7,
                               n,
                               n + 1,
                               n - 1,
                               90,
                               INT_MIN,
                               INT_MAX,
                               2,
                               3,
                               static_cast<int>(below(length + 3))};
        return choices[below(std::size(choices))];
    }
    int switch_value() {
        const int values[] = {0, 1, 1, 1, 2, -1, 7};
        return values[below(std::size(values))];
    }

   private:
    std::mt19937_64 engine_;
};

class Differential : public ::testing::TestWithParam<ScanPath> {
   protected:
    void SetUp() override {
        if (vrel::use_scan_path(GetParam()) != GetParam()) {
            GTEST_SKIP() << "this processor lacks the vector instructions";
        }
        vrel_conf = vrel_settings{};
        vrel_conf.enabled = 1;
        vrel_conf.nop_number = 90;
        vrel::prepare_scans();
    }
    void TearDown() override { vrel::use_scan_path(ScanPath::avx2); }

    void set_words(std::vector<std::string> words) {
        words_ = std::move(words);
        vrel_conf.word_count = static_cast<int>(words_.size());
        for (size_t i = 0; i < words_.size(); ++i) {
            vrel_conf.words[i] = words_[i].data();
        }
        vrel::prepare_checks();
    }

    // Every check on one text under the present settings, given the text
    // alone and given it with its length.
    void compare_checks(const std::string &text, size_t offset = 0) {
        PlacedText placed(text, offset);
        const char *t = placed.get();
        const size_t n = strlen(t);
        ASSERT_EQ(vrel_check_printable(t), reference::printable(t)) << describe(text);
        ASSERT_EQ(vrel::check_printable(t, n), reference::printable(t)) << describe(text);
        ASSERT_EQ(vrel_check_shellcode(t), reference::shellcode(t))
            << describe(text) << " threshold " << vrel_conf.nop_number;
        ASSERT_EQ(vrel::check_shellcode(t, n), reference::shellcode(t))
            << describe(text) << " threshold " << vrel_conf.nop_number;
        ASSERT_EQ(vrel_check_dotdot(t), reference::dotdot(t)) << describe(text);
        ASSERT_EQ(vrel::check_dotdot(t, n), reference::dotdot(t)) << describe(text);
        compare_words(t, text);
        ++compared_;
    }

    void compare_words(const char *t, const std::string &text) {
        ASSERT_EQ(vrel_check_forbidden_words(t), reference::forbidden_words(t))
            << describe(text) << " with " << words_.size() << " words";
        ASSERT_EQ(vrel::check_forbidden_words(t, strlen(t)), reference::forbidden_words(t))
            << describe(text) << " with " << words_.size() << " words";
    }

    // The whole buffer after each decoder of the data (placed at the end of
    // its allocation, after offset bytes), its NUL included, and the
    // measured decoder's length against the decoded text's.
    static void compare_decoders(const std::string &data, int count, size_t offset = 0) {
        std::string slow = data;
        reference::urldecode_post(slow.data(), count);
        const std::string expected(slow.c_str(), data.size() + 1);
        PlacedText fast(data, offset);
        urldecode_post(fast.get(), count);
        ASSERT_EQ(std::string(fast.get(), data.size() + 1), expected)
            << "urldecode_post, count " << count << ", " << describe(data);
        PlacedText measured(data, offset);
        const size_t length = vrel::decode(measured.get(), count > 0 ? size_t(count) : 0);
        ASSERT_EQ(std::string(measured.get(), data.size() + 1), expected)
            << "decode, count " << count << ", " << describe(data);
        ASSERT_EQ(length, strlen(slow.c_str())) << "decode, count " << count;
    }

    // The string decoder on the text up to its first NUL, placed the same way.
    static void compare_string_decoders(const std::string &data, size_t offset = 0) {
        std::string slow = data;
        reference::urldecode(slow.data());
        PlacedText fast(data, offset);
        urldecode(fast.get());
        ASSERT_EQ(std::string(fast.get(), data.size() + 1),
                  std::string(slow.c_str(), data.size() + 1))
            << "urldecode, " << describe(data);
    }

    static std::string describe(const std::string &text) {
        std::string shown = "text of " + std::to_string(text.size()) + " bytes:";
        for (size_t i = 0; i < text.size() && i < 160; ++i) {
            shown += " " + std::to_string(static_cast<unsigned char>(text[i]));
        }
        return shown;
    }

    void enable_all(Random &random, size_t length) {
        vrel_conf.printable_enabled = random.switch_value();
        vrel_conf.shellcodes_enabled = random.switch_value();
        vrel_conf.dotdot_enabled = random.switch_value();
        vrel_conf.fwords_enabled = random.switch_value();
        vrel_conf.nop_number = random.threshold(length);
    }

    std::vector<std::string> words_;
    size_t compared_ = 0;
    Alphabets alphabets_;
};

// Every length from 0 to 320 at each of 64 alignments, with a finding for
// every check near the end, at a block edge, or none.
TEST_P(Differential, EveryLengthAtEveryAlignment) {
    Random random(1);
    set_words({"/etc/passwd", "cmd.exe", "x"});
    vrel_conf.printable_enabled = 1;
    vrel_conf.shellcodes_enabled = 1;
    vrel_conf.dotdot_enabled = 1;
    vrel_conf.fwords_enabled = 1;
    for (size_t length = 0; length <= 320; ++length) {
        for (size_t offset = 0; offset < 64; ++offset) {
            std::string text = random.text("abcdefghij=&+%", length);
            const size_t kind = random.below(6);
            if (length > 0 && kind < 4) {
                const std::string marks[] = {"\t", "../", "/etc/passwd", "x"};
                const size_t at = kind == 0 ? length - 1 : random.below(length);
                text.replace(at, std::min(marks[kind].size(), length - at), marks[kind]);
            }
            vrel_conf.nop_number = static_cast<int>(random.below(length + 2));
            if (kind == 4 && length > 0) {
                const size_t run = static_cast<size_t>(vrel_conf.nop_number);
                const size_t take = std::min(run - (random.chance(50) && run > 0), length);
                text.replace(length - take, take, random.text(alphabets_.junk, take));
            }
            compare_checks(text, offset);
        }
    }
    EXPECT_GE(compared_, 20000u);
}

TEST_P(Differential, RandomTextsAndSettings) {
    Random random(2);
    const std::string *mixes[] = {&alphabets_.junk_mix, &alphabets_.traversal, &alphabets_.every,
                                  &alphabets_.printable_mix, &alphabets_.junk};
    set_words({"..", "/bin/sh", "\xff\x80", "AAAA"});
    for (int i = 0; i < 100000; ++i) {
        const size_t length = random.length() % 600;
        const std::string text = random.text(*mixes[random.below(std::size(mixes))], length);
        enable_all(random, length);
        compare_checks(text, random.below(64));
    }
    EXPECT_EQ(compared_, 100000u);
}

// Runs of junk bytes that end at the threshold or one byte before it, the
// run broken or not, crossing 64-byte chunks, under thresholds to 200.
TEST_P(Differential, JunkRunsAtTheThreshold) {
    Random random(3);
    vrel_conf.shellcodes_enabled = 1;
    for (int i = 0; i < 30000; ++i) {
        const int threshold = 1 + static_cast<int>(random.below(200));
        vrel_conf.nop_number = threshold;
        const size_t run = static_cast<size_t>(threshold) - random.below(2);
        std::string text = random.text("abc \\", random.below(150)) +
                           random.text(alphabets_.junk, run) +
                           random.text(alphabets_.junk_mix, random.below(100));
        if (random.chance(30)) {
            text[random.below(text.size())] = 'z';
        }
        PlacedText placed(text, random.below(64));
        ASSERT_EQ(vrel_check_shellcode(placed.get()), reference::shellcode(placed.get()))
            << describe(text) << " threshold " << threshold;
    }
}

// Word lists of 0, 1 and 128 words of 1 to 128 bytes, sharing prefixes,
// overlapping and repeated, searched in texts made of their pieces.
TEST_P(Differential, WordLists) {
    Random random(4);
    const std::string alphabet = "ab/.\\c\x80\xfe";
    size_t texts = 0;
    for (int list = 0; list < 300; ++list) {
        const size_t sizes[] = {0, 1, 2, 6, 9, 128};
        const size_t count = sizes[random.below(std::size(sizes))];
        std::vector<std::string> words;
        for (size_t w = 0; w < count; ++w) {
            const size_t length = random.chance(80) ? 1 + random.below(16) : 1 + random.below(128);
            if (!words.empty() && random.chance(25)) {
                const std::string &other = words[random.below(words.size())];
                words.push_back(random.chance(50)
                                    ? other
                                    : other.substr(0, std::max<size_t>(1, other.size() / 2)) +
                                          random.text(alphabet, length % 5));
            } else {
                words.push_back(random.text(alphabet, length));
            }
        }
        set_words(words);
        vrel_conf.fwords_enabled = list % 10 == 9 ? random.switch_value() : 1;
        const int per_list = count == 128 ? 200 : 1000;
        for (int i = 0; i < per_list; ++i) {
            std::string text = random.text(alphabet, random.length() % 300);
            if (!words.empty() && random.chance(60)) {
                const std::string &word = words[random.below(words.size())];
                const std::string piece =
                    random.chance(50) ? word : word.substr(0, word.size() - 1);
                text.insert(random.below(text.size() + 1), piece);
            }
            PlacedText placed(text, random.below(64));
            compare_words(placed.get(), text);
            if (HasFatalFailure()) {
                return;
            }
            ++texts;
        }
    }
    EXPECT_GE(texts, 200000u);
}

// The derived scan follows the rows of the table it is given: rows made
// active with more bytes or a compared prefix, rows made inactive, modes
// that never match, each against the row-by-row scan of the same rows.
TEST_P(Differential, JunkScanFollowsTheTableRows) {
    struct Change {
        const char *what;
        int row;                // index in intel_njunk
        junk_instruction edit;  // replaces the row
        bool by_byte_set;
    };
    auto row = [](int i) { return intel_njunk[i]; };
    auto with_active = [](junk_instruction r, int active) {
        r.active = active;
        return r;
    };
    auto with_mode = [](junk_instruction r, int mode, int prefix) {
        r.match_mode = mode;
        r.prefix_length = prefix;
        return r;
    };
    int a_row = -1;
    int xor_row = -1;
    int shl_row = -1;
    int mov_row = -1;
    for (int i = 0; i < VREL_JUNK_ROWS; ++i) {
        const std::string bytes = intel_njunk[i].bytes;
        a_row = bytes == "A" ? i : a_row;
        xor_row = bytes == "\x31\xC0" ? i : xor_row;
        shl_row = bytes == "\xC1\xE0\x42" ? i : shl_row;
        mov_row = bytes == "\xB0\x42" ? i : mov_row;
    }
    const Change changes[] = {
        {"as it is", 0, row(0), true},
        {"A made inactive", a_row, with_active(row(a_row), 0), true},
        {"two-byte row made active", xor_row, with_active(row(xor_row), 1), false},
        {"prefix row made active", shl_row, with_active(row(shl_row), 1), false},
        {"one-byte prefix of a two-byte row", mov_row, with_active(row(mov_row), 1), false},
        {"A in an unknown mode", a_row, with_mode(row(a_row), 2, 0), true},
        {"A compared on an empty prefix", a_row, with_mode(row(a_row), 1, 0), false},
        {"A compared on a negative prefix", a_row, with_mode(row(a_row), 1, -1), true},
        {"two-byte row compared on its first byte", xor_row,
         with_mode(with_active(row(xor_row), 1), 1, 1), false},
    };
    const std::string alphabet = junk_bytes() + "abA\x31\xC0\xC1\xE0\x42\xB0";
    Random random(5);
    vrel_conf.shellcodes_enabled = 1;
    for (const Change &change : changes) {
        std::vector<junk_instruction> rows(intel_njunk, intel_njunk + VREL_JUNK_ROWS);
        rows[static_cast<size_t>(change.row)] = change.edit;
        const vrel::JunkScan scan(rows.data(), rows.size());
        EXPECT_EQ(scan.by_byte_set(), change.by_byte_set) << change.what;
        int findings = 0;
        for (int i = 0; i < 5000; ++i) {
            const size_t length = random.below(200);
            const std::string text = random.text(alphabet, length);
            vrel_conf.nop_number = random.threshold(length);
            const int expected = reference::shellcode(text.c_str(), rows.data(), rows.size());
            ASSERT_EQ(scan.finds(text.c_str(), strlen(text.c_str()), vrel_conf.nop_number) ? 1 : 0,
                      expected)
                << change.what << ", " << describe(text) << " threshold " << vrel_conf.nop_number;
            findings += expected;
        }
        EXPECT_GT(findings, 0) << change.what;
    }
}

// Runs that only the changed rows make: ninety A are no sled without the A
// row, and a sled of "mov al, imm8" counts each two-byte instruction once.
TEST_P(Differential, JunkScanOnChangedRowsByExample) {
    std::vector<junk_instruction> rows(intel_njunk, intel_njunk + VREL_JUNK_ROWS);
    for (junk_instruction &r : rows) {
        const std::string bytes = r.bytes;
        r.active = bytes == "A" ? 0 : bytes == "\xB0\x42" ? 1 : r.active;
    }
    const vrel::JunkScan scan(rows.data(), rows.size());
    EXPECT_FALSE(scan.finds(std::string(90, 'A').c_str(), 90, 90));
    std::string movs;
    for (int i = 0; i < 10; ++i) {
        movs += "\xB0\x61";
    }
    EXPECT_TRUE(scan.finds(movs.c_str(), movs.size(), 10));
    EXPECT_FALSE(scan.finds(movs.c_str(), movs.size(), 11));
    const vrel::JunkScan original(intel_njunk, VREL_JUNK_ROWS);
    EXPECT_TRUE(original.finds(std::string(90, 'A').c_str(), 90, 90));
}

// The vector classifier is exact for any set of byte values, such as the
// printable set of a locale with printable bytes from 0x80 up: random sets
// against their own membership, byte by byte.
TEST_P(Differential, ByteSetsOfAnyMembers) {
    Random random(8);
    for (int round = 0; round < 1000; ++round) {
        vrel::ByteSet set;
        std::vector<bool> member(256, false);
        const int density = 1 + static_cast<int>(random.below(99));
        for (int byte = 1; byte < 256; ++byte) {
            if (random.chance(density)) {
                set.add(static_cast<unsigned char>(byte));
                member[static_cast<size_t>(byte)] = true;
            }
        }
        for (int i = 0; i < 50; ++i) {
            const std::string text = random.text(alphabets_.every, random.length() % 300);
            const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
            size_t outside = 0;
            while (outside < text.size() && member[bytes[outside]]) {
                ++outside;
            }
            ASSERT_EQ(set.first_outside(bytes, text.size()), outside) << describe(text);
            const size_t run = 1 + random.below(70);
            size_t longest = 0;
            for (size_t at = 0, count = 0; at < text.size(); ++at) {
                count = member[bytes[at]] ? count + 1 : 0;
                longest = std::max(longest, count);
            }
            ASSERT_EQ(set.holds_run(bytes, text.size(), run), longest >= run)
                << describe(text) << " run " << run;
        }
    }
}

// The whole buffer after decoding, leftovers after the NUL included.
TEST_P(Differential, Decoders) {
    Random random(6);
    // Runs of escapes shrink the text fast, so the output falls well behind
    // the input and the end of the output comes early.
    const std::vector<std::string> escape_tokens = {
        "%41", "%4a", "%7E", "%00", "%", "a", "%G1", std::string(1, '\0'), "%%41"};
    const std::string mixes[] = {alphabets_.escapes, "%4142aZ", std::string("%0\0a", 4),
                                 alphabets_.every};
    for (int i = 0; i < 75000; ++i) {
        const size_t length = random.length() % 700;
        std::string data = random.text(mixes[random.below(std::size(mixes))], length);
        if (random.chance(30)) {
            data = random.tokens(escape_tokens, length / 2);
        }
        if (random.chance(50)) {
            // Long plain stretches between escapes, as in a form body.
            data = random.text("abc=&+", random.below(200)) + data +
                   random.text("xyz", random.below(120));
        }
        compare_decoders(data, static_cast<int>(data.size()), random.below(64));
        compare_string_decoders(data, random.below(64));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_P(Differential, DecodersOnEveryLengthAndCount) {
    Random random(7);
    for (size_t length = 0; length <= 300; ++length) {
        for (int round = 0; round < 40; ++round) {
            std::string data = random.text(round % 2 ? "%4a1F0" : "ab%3d", length);
            const int counts[] = {static_cast<int>(length), 0, -1,
                                  static_cast<int>(random.below(length + 1))};
            const int count = counts[round % 4];
            if (count < static_cast<int>(length)) {
                data[static_cast<size_t>(std::max(count, 0))] = '\0';
            }
            compare_decoders(data, count);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// Escapes and their look-alikes across the edges of the vector code's
// 16-, 32- and 64-byte blocks, in texts of every kind: each mark at each
// place from three bytes before an edge to two after it, at the text's end
// or inside texts of several windows. Texts of escapes only shrink to a
// third, so their end comes well before the bytes the windows have read.
TEST_P(Differential, DecodersAcrossBlockEdges) {
    const std::string marks[] = {"%41",
                                 "%4a",
                                 "%fF",
                                 "%e9",
                                 "%00",
                                 "%0",
                                 "%",
                                 "%4",
                                 "%G1",
                                 "%%41",
                                 "%%%",
                                 std::string(1, '\0'),
                                 std::string("%\0", 2),
                                 std::string("%4\0", 3),
                                 "\x80\xff",
                                 "%C3%A9"};
    const struct {
        const char *name;
        std::string unit;
    } fills[] = {
        {"plain", "name=John+Smith&"},
        {"escapes every 3 bytes", "%41%4a%7E%c3%A9%2b"},
        {"form", "city=New%20York&comment=Hello%2C+world%21&"},
        {"runs of %", "%%%%%%%a"},
        {"zeros", "%0%00%000"},
        {"NULs and high bytes", std::string("a\0\x80%\xff\0%E", 8)},
    };
    const size_t edges[] = {16, 32, 48, 64, 96, 128, 192, 256};
    size_t compared = 0;
    for (const auto &fill : fills) {
        for (const std::string &mark : marks) {
            for (size_t edge : edges) {
                for (size_t place = edge - 3; place <= edge + 2; ++place) {
                    for (size_t length : {place + mark.size(), edge + 40, size_t{300}}) {
                        std::string text;
                        while (text.size() < length) {
                            text += fill.unit;
                        }
                        text.resize(length);
                        text.replace(place, std::min(mark.size(), length - place), mark);
                        text.resize(length);
                        compare_decoders(text, static_cast<int>(length), place % 7);
                        compare_string_decoders(text);
                        if (HasFatalFailure()) {
                            ADD_FAILURE()
                                << fill.name << ", mark " << describe(mark) << " at " << place;
                            return;
                        }
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 6u * 16 * 8 * 6 * 3);
}

// Plain text, then escapes only: the decoded text ends as early as it can,
// a byte for every three, so the bytes the last windows read and write lie
// beyond its end, where only the digits change; and the bytes left after
// the windows decode to few.
TEST_P(Differential, DecodersOnTextsEndingInEscapes) {
    const std::string escapes[] = {"%41%4a%7E%c3%A9%2b", "%fF%e9%0A%0d", "%25%41%%4"};
    for (const std::string &unit : escapes) {
        for (size_t plain = 0; plain <= 200; ++plain) {
            for (size_t length = plain + 100; length <= plain + 420; length += 11) {
                std::string text(plain, 'a');
                while (text.size() < length) {
                    text += unit;
                }
                text.resize(length);
                compare_decoders(text, static_cast<int>(length), plain % 5);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Differential,
                         ::testing::Values(ScanPath::scalar, ScanPath::avx2), [](const auto &info) {
                             return info.param == ScanPath::scalar ? "scalar" : "vector";
                         });

}  // namespace
