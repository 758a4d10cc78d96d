// The check-block readers, fed through the shared top-level loop as the
// console feeds them: a record that starts all zero.

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settings.h"
#include "settings_fields.h"

namespace {

using namespace std::string_literals;
using Field = int vrel_settings::*;

// One input text and the record it should produce. Any integer field left out of fields is
// expected to be zero. Words and methods are expected in exactly this order.
struct ParseCase {
    const char *name;
    std::string text;
    // The empty defaults let a case's brace list stop after its fields, or after its words.
    std::vector<std::pair<Field, int>> fields = {};
    std::vector<std::string> words = {};
    std::vector<std::string> methods = {};
};

// Frees the lists of the previous read before zeroing the shared record; zeroing first would lose
// the counts and leak every copy. fmemopen is given the string's full size, so a NUL inside the
// text is part of the stream. A failed ASSERT returns from this helper only and leaves the record
// zeroed.
void read_text(const std::string &text) {
    release_lists(vrel_conf);
    vrel_conf = vrel_settings{};
    FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    ASSERT_NE(stream, nullptr);
    vrel_read_blocks(stream);
    fclose(stream);
}

// Takes the case by non-const reference because the expected record stores word.data() as char*.
// These pointers borrow the case's strings, so the case must outlive the comparison, and this
// record must never go to release_lists.
vrel_settings expected_record(ParseCase &c) {
    vrel_settings expected{};
    for (const auto &[field, value] : c.fields) {
        expected.*field = value;
    }
    for (std::string &word : c.words) {
        expected.words[expected.word_count++] = word.data();
    }
    for (std::string &method : c.methods) {
        expected.methods[expected.method_count++] = method.data();
    }
    return expected;
}

std::string repeat(char c, size_t times) {
    return std::string(times, c);
}

// Worked cases: in "only one carriage return goes", the line "</CHECK>\r\r\n" loses a single '\r'.
// The "</CHECK>\r" that remains does not close the block, so Enabled 4 still lands in LongURL. In
// "missing closing line", the inner "<CHECK DotDot>" line is ignored and Enabled 5 overwrites
// longurl_enabled. CheckUri is no LongURL key, so dotdot stays zero.
std::vector<ParseCase> parse_cases() {
    // 200 bytes, of which the "long token" case expects only the first 128 to be kept.
    const std::string long_token = repeat('w', 200);
    // In "long line read in pieces", the text after the first 511 bytes is read as a line of its
    // own, so "MaxSizeUrl 9" takes effect. The "s" literal in "line ends at a NUL" keeps the '\0'
    // and what follows it. Lists append across repeated blocks, which gives a, b, a, while integer
    // keys keep their last value.
    return {
        {"console's form",
         "<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 100\nMaxSizeGet 200\nMaxSizePost 300\n</CHECK>\n"
         "<CHECK Method>\nEnabled 1\nMethod GET\nMethod POST\n</CHECK>\n",
         {{&vrel_settings::longurl_enabled, 1},
          {&vrel_settings::max_size_url, 100},
          {&vrel_settings::max_size_get, 200},
          {&vrel_settings::max_size_post, 300},
          {&vrel_settings::method_enabled, 1}},
         {},
         {"GET", "POST"}},
        {"every block",
         "<CHECK DotDot>\nEnabled 1\nCheckUri 2\nCheckGetArgs 3\nCheckPostArgs 4\nCheckHeaders 5\n"
         "</CHECK>\n<CHECK LongHeaders>\nEnabled 6\nMaxSizeKey 7\nMaxSizeValue 8\n</CHECK>\n"
         "<CHECK ForbiddenWords>\nEnabled 9\nCheckUri 10\nCheckGetArgs 11\nCheckPostArgs 12\n"
         "CheckHeaders 13\nWord passwd\n</CHECK>\n"
         "<CHECK Shellcodes>\nEnabled 14\nNopNumber 15\nCheckUri 16\nCheckGetArgs 17\n"
         "CheckPostArgs 18\nCheckHeaders 19\n</CHECK>\n"
         "<CHECK Printable>\nEnabled 20\nCheckUri 21\nCheckGetArgs 22\nCheckPostArgs 23\n"
         "CheckHeaders 24\n</CHECK>\n",
         {{&vrel_settings::dotdot_enabled, 1},
          {&vrel_settings::dotdot_check_uri, 2},
          {&vrel_settings::dotdot_check_get_args, 3},
          {&vrel_settings::dotdot_check_post_args, 4},
          {&vrel_settings::dotdot_check_headers, 5},
          {&vrel_settings::longheaders_enabled, 6},
          {&vrel_settings::max_size_key, 7},
          {&vrel_settings::max_size_value, 8},
          {&vrel_settings::fwords_enabled, 9},
          {&vrel_settings::fwords_check_uri, 10},
          {&vrel_settings::fwords_check_get_args, 11},
          {&vrel_settings::fwords_check_post_args, 12},
          {&vrel_settings::fwords_check_headers, 13},
          {&vrel_settings::shellcodes_enabled, 14},
          {&vrel_settings::nop_number, 15},
          {&vrel_settings::shellcodes_check_uri, 16},
          {&vrel_settings::shellcodes_check_get_args, 17},
          {&vrel_settings::shellcodes_check_post_args, 18},
          {&vrel_settings::shellcodes_check_headers, 19},
          {&vrel_settings::printable_enabled, 20},
          {&vrel_settings::printable_check_uri, 21},
          {&vrel_settings::printable_check_get_args, 22},
          {&vrel_settings::printable_check_post_args, 23},
          {&vrel_settings::printable_check_headers, 24}},
         {"passwd"},
         {}},
        {"carriage returns",
         "<CHECK DotDot>\r\nEnabled 1\r\nCheckUri 1\r\n</CHECK>\r\n<CHECK Method>\r\nMethod GET\r\n"
         "</CHECK>\r\n",
         {{&vrel_settings::dotdot_enabled, 1}, {&vrel_settings::dotdot_check_uri, 1}},
         {},
         {"GET"}},
        {"only one carriage return goes",
         "<CHECK Longurl>\n</CHECK>\r\r\nEnabled 4\n</CHECK>\n",
         {{&vrel_settings::longurl_enabled, 4}}},
        {"name in any case",
         "<CHECK fOrBiDdEnWoRdS>\nEnabled 1\n</CHECK>\n<CHECK PRINTABLE>\nEnabled 1\n</CHECK>\n",
         {{&vrel_settings::fwords_enabled, 1}, {&vrel_settings::printable_enabled, 1}}},
        {"no closing bracket",
         "<CHECK Printable\nEnabled 3\n</CHECK>\n",
         {{&vrel_settings::printable_enabled, 3}}},
        {"no blank before the name",
         "<CHECKPrintable>\nEnabled 3\n</CHECK>\n",
         {{&vrel_settings::printable_enabled, 3}}},
        {"white space before the name",
         "<CHECK \t Printable>\nEnabled 3\n</CHECK>\n",
         {{&vrel_settings::printable_enabled, 3}}},
        {"name followed by a digit",
         "<CHECK Shellcodes2>\nNopNumber 5\n</CHECK>\n",
         {{&vrel_settings::nop_number, 5}}},
        {"name followed by an underscore",
         "<CHECK Method_list>\nEnabled 1\n</CHECK>\n",
         {{&vrel_settings::method_enabled, 1}}},
        {"lower-case check",
         "<check Longurl>\nEnabled 1\n</CHECK>\n<Check Longurl>\nEnabled 1\n",
         {}},
        {"leading blank before the block", " <CHECK Longurl>\nEnabled 1\n</CHECK>\n", {}},
        {"leading blank before a key",
         "<CHECK Longurl>\n Enabled 1\n\tMaxSizeUrl 5\n</CHECK>\n",
         {}},
        {"unknown block", "<CHECK Foo>\nEnabled 1\n</CHECK>\n", {}},
        {"unknown block holding a known one",
         "<CHECK Foo>\nEnabled 1\n<CHECK Method>\nEnabled 2\n</CHECK>\n",
         {{&vrel_settings::method_enabled, 2}}},
        {"keys outside blocks", "Enabled 1\nMethod GET\n</CHECK>\nWord x\n", {}},
        {"key of another block",
         "<CHECK Longurl>\nCheckUri 1\nNopNumber 5\nWord x\n</CHECK>\n",
         {}},
        {"closing line with a trailing blank",
         "<CHECK Longurl>\nEnabled 1\n</CHECK> \nMaxSizeUrl 5\n</CHECK>\n",
         {{&vrel_settings::longurl_enabled, 1}, {&vrel_settings::max_size_url, 5}}},
        {"closing line in lower case",
         "<CHECK Longurl>\nEnabled 1\n</check>\nMaxSizeUrl 5\n</CHECK>\nMaxSizeGet 6\n",
         {{&vrel_settings::longurl_enabled, 1}, {&vrel_settings::max_size_url, 5}}},
        {"missing closing line swallows the next block",
         "<CHECK Longurl>\nEnabled 1\n<CHECK DotDot>\nEnabled 5\nCheckUri 1\n</CHECK>\n"
         "<CHECK Printable>\nEnabled 1\n</CHECK>\n",
         {{&vrel_settings::longurl_enabled, 5}, {&vrel_settings::printable_enabled, 1}}},
        {"repeated block",
         "<CHECK Longurl>\nEnabled 1\nMaxSizeUrl 10\n</CHECK>\n<CHECK ForbiddenWords>\nWord a\n"
         "</CHECK>\n<CHECK Longurl>\nMaxSizeUrl 20\n</CHECK>\n<CHECK ForbiddenWords>\nWord b\n"
         "Word a\n</CHECK>\n",
         {{&vrel_settings::longurl_enabled, 1}, {&vrel_settings::max_size_url, 20}},
         {"a", "b", "a"}},
        {"last integer key wins",
         "<CHECK Longurl>\nEnabled 1\nEnabled 0\nEnabled 7\n</CHECK>\n",
         {{&vrel_settings::longurl_enabled, 7}}},
        {"last line without newline",
         "<CHECK Longurl>\nEnabled 1\n</CHECK>\n<CHECK DotDot>\nEnabled 9",
         {{&vrel_settings::longurl_enabled, 1}, {&vrel_settings::dotdot_enabled, 9}}},
        {"final closing line without newline",
         "<CHECK Method>\nMethod GET\n</CHECK>",
         {},
         {},
         {"GET"}},
        {"long line read in pieces",
         "<CHECK Longurl>\n" + repeat('x', 511) + "MaxSizeUrl 9\n" + repeat('y', 600) +
             "\nEnabled 2\n</CHECK>\n",
         {{&vrel_settings::max_size_url, 9}, {&vrel_settings::longurl_enabled, 2}}},
        {"line ends at a NUL",
         "<CHECK Longurl>\nMaxSizeUrl 3\0 9\n</CHECK>\nMaxSizeGet 1\n"s,
         {{&vrel_settings::max_size_url, 3}}},
        {"two tokens",
         "<CHECK ForbiddenWords>\nWord cmd.exe root.exe\n</CHECK>\n",
         {},
         {"cmd.exe"}},
        {"long token",
         "<CHECK ForbiddenWords>\nWord " + long_token + "\n</CHECK>\n",
         {},
         {repeat('w', 128)}},
        {"key directly followed by letters",
         "<CHECK ForbiddenWords>\nWordabc\n</CHECK>\n",
         {},
         {"abc"}},
        {"key without token", "<CHECK ForbiddenWords>\nWord\nWord   \n</CHECK>\n", {}},
        {"token after white space",
         "<CHECK Method>\nMethod\t  HEAD  \n</CHECK>\n",
         {},
         {},
         {"HEAD"}},
        {"tab between key and value",
         "<CHECK Longurl>\nMaxSizeKey 4\nMaxSizeUrl\t\t7\n</CHECK>\n",
         {{&vrel_settings::max_size_url, 7}}},
    };
}

TEST(BlockReaders, ReadTheFile) {
    // Every case reuses the one global record. read_text frees the previous case's lists, and the
    // release after the loop frees the last case's lists.
    for (ParseCase &c : parse_cases()) {
        read_text(c.text);
        expect_settings(vrel_conf, expected_record(c), c.name);
    }
    release_lists(vrel_conf);
}

// Each value is read after "MaxSizeUrl 7", so a value that does not parse
// leaves 7.
TEST(BlockReaders, IntegerSyntax) {
    // A leading 0 reads as octal (0100 gives 64) and 0x or 0X as hex. " 08" gives 0 because
    // reading stops at the 8. Digits stop at the first other byte (12abc gives 12). Out-of-range
    // values clamp to INT_MAX or INT_MIN. " - 5" has no digits right after the sign, so 7 stays.
    const struct {
        const char *value;
        int expected;
    } cases[] = {
        {" 100", 100},
        {" 0100", 64},
        {" 08", 0},
        {" 0x100", 256},
        {" 0X1f", 31},
        {" -1", -1},
        {" +5", 5},
        {"42", 42},
        {" 12abc", 12},
        {" 3 4", 3},
        {" abc", 7},
        {"abc", 7},
        {" ", 7},
        {"", 7},
        {" - 5", 7},
        {" 2147483647", INT_MAX},
        {" -2147483648", INT_MIN},
        {" 2147483648", INT_MAX},
        {" -2147483649", INT_MIN},
        {" 99999999999999999999999", INT_MAX},
        {" -0x80000000000", INT_MIN},
    };
    for (const auto &c : cases) {
        // The first MaxSizeUrl sets the baseline 7 that an unparsable value leaves in place.
        read_text(std::string("<CHECK Longurl>\nMaxSizeUrl 7\nMaxSizeUrl") + c.value +
                  "\n</CHECK>\n");
        EXPECT_EQ(vrel_conf.max_size_url, c.expected) << "value \"" << c.value << "\"";
    }
}

// Values cycle through w0 to w99 (i % 100), so a long run repeats words.
std::string word_lines(int count, const char *key) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += std::string(key) + " w" + std::to_string(i % 100) + "\n";
    }
    return lines;
}

// Duplicates count, and the capacity spans repeated blocks.
TEST(BlockReaders, ListsHoldAtMost128) {
    // Words: the first block adds 100 (w0 to w99) and the second adds 29 (w0 to w28) plus "last",
    // 130 tries in all. Indices 100 to 127 hold w0 to w27, so w28 and "last" are dropped. Methods:
    // 130 lines are tried, 128 are kept, and index 127 holds w27.
    read_text("<CHECK ForbiddenWords>\n" + word_lines(100, "Word") +
              "</CHECK>\n<CHECK ForbiddenWords>\n" + word_lines(29, "Word") + "Word last\n" +
              "</CHECK>\n<CHECK Method>\n" + word_lines(130, "Method") + "</CHECK>\n");
    ASSERT_EQ(vrel_conf.word_count, 128);
    EXPECT_STREQ(vrel_conf.words[127], "w27") << "the 128th word";
    ASSERT_EQ(vrel_conf.method_count, 128);
    EXPECT_STREQ(vrel_conf.methods[127], "w27") << "the 128th method";
    release_lists(vrel_conf);
}

}  // namespace
