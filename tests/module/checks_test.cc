// The five content checks and the junk-instruction table, each check on a
// table of texts under the switch values that turn it on and off.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks.h"
#include "settings.h"

namespace {

struct TextCase {
    std::string text;
    int expected;
};

// Each test starts from a freshly value-initialised global vrel_conf with only enabled (1) and
// nop_number (90) set, so a switch or list left by one test cannot leak into the next.
class ChecksTest : public ::testing::Test {
   protected:
    void SetUp() override {
        vrel_conf = vrel_settings{};
        vrel_conf.enabled = 1;
        vrel_conf.nop_number = 90;
    }

    // The entries point into this fixture's own strings.
    void set_methods(std::vector<std::string> methods) {
        // The strings are moved into the fixture before their data pointers are stored, so the
        // pointers in vrel_conf.methods stay valid for the whole test rather than dangling once
        // the argument vector dies.
        methods_ = std::move(methods);
        // The count bounds which entries of methods are read; entries past it are left as they
        // were.
        vrel_conf.method_count = static_cast<int>(methods_.size());
        for (size_t i = 0; i < methods_.size(); ++i) {
            vrel_conf.methods[i] = methods_[i].data();
        }
    }

    // Same pattern as set_methods, for words; an empty list sets word_count to 0 and writes no
    // entry.
    void set_words(std::vector<std::string> words) {
        words_ = std::move(words);
        vrel_conf.word_count = static_cast<int>(words_.size());
        for (size_t i = 0; i < words_.size(); ++i) {
            vrel_conf.words[i] = words_[i].data();
        }
    }

    std::vector<std::string> methods_;
    std::vector<std::string> words_;
};

// Appends unit times times, e.g. repeat("PQ", 2) is "PQPQ"; zero or a negative count gives an
// empty string.
std::string repeat(const std::string &unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// The table shows whole-name, case-insensitive matching: "get" and "Post" pass, while "GETX", "GE"
// and the empty method are refused. Only switch 0 turns the check off; 2 and -1 act as on.
TEST_F(ChecksTest, Method) {
    set_methods({"GET", "POST"});
    const struct {
        int enabled;
        const char *method;
        int expected;
    } cases[] = {
        {0, "BREW", 0}, {1, "GET", 0}, {1, "get", 0}, {1, "Post", 0}, {1, "GETX", 1}, {1, "PUT", 1},
        {1, "GE", 1},   {1, "", 1},    {2, "PUT", 1}, {2, "GET", 0},  {-1, "PUT", 1},
    };
    for (const auto &c : cases) {
        vrel_conf.method_enabled = c.enabled;
        EXPECT_EQ(vrel_check_method(c.method), c.expected)
            << "switch " << c.enabled << ", method " << c.method;
    }
}

// method_count is still 0 from SetUp, so with the check on, even "GET" is refused.
TEST_F(ChecksTest, MethodWithEmptyList) {
    vrel_conf.method_enabled = 1;
    EXPECT_EQ(vrel_check_method("GET"), 1);
}

// Only bytes from space to tilde pass. Tab, CR, LF, other control bytes, 0x7F and every byte from
// 0x80 up give 1, and the empty text passes.
TEST_F(ChecksTest, Printable) {
    const TextCase cases[] = {
        {"", 0},     {"Hello world", 0}, {"~!@#$%^&*()_+{}|:<>?`-=[];',./", 0},
        {"a\tb", 1}, {"a\rb", 1},        {"a\nb", 1},
        {"\x01", 1}, {"x\x7F", 1},       {"caf\xC3\xA9", 1},
        {"\x80", 1}, {"\xFF", 1},        {"\x1F", 1},
    };
    vrel_conf.printable_enabled = 1;
    for (const TextCase &c : cases) {
        EXPECT_EQ(vrel_check_printable(c.text.c_str()), c.expected) << "text " << c.text;
    }
    // As with the method check, 2 counts as on and only 0 as off.
    vrel_conf.printable_enabled = 2;
    EXPECT_EQ(vrel_check_printable("a\tb"), 1) << "switch 2";
    vrel_conf.printable_enabled = 0;
    EXPECT_EQ(vrel_check_printable("a\tb"), 0) << "switch 0";
}

// With nop_number 90 from SetUp, a run of 90 junk bytes hits and 89 does not. Any non-junk byte
// between two runs of 89 ('a', backslash, 0x94, '0', space) restarts the count. As + "7" + "A"
// hits because '7' is junk, giving a run of 91. Different junk bytes may mix in one run: 45 'A'
// then 45 0x90 make 90. The nine "PQRSTUVWXY" give 90 junk bytes, bounded by '=' and '&'.
TEST_F(ChecksTest, ShellcodeAtNinety) {
    // One byte short of the threshold.
    const std::string As = repeat("A", 89);
    const TextCase cases[] = {
        {repeat("A", 90), 1},
        {As, 0},
        {As + "a" + As, 0},
        {repeat("A", 45) + repeat("\x90", 45), 1},
        {"GET /index.html?x=" + repeat("PQRSTUVWXY", 9) + "&y=1", 1},
        {repeat("\x97\x5F'/7?@", 13), 1},
        {As + "\\" + As, 0},
        {As + "\x94" + As, 0},
        {As + "\x5C" + As, 0},
        {As + "0" + As, 0},
        {As + " " + As, 0},
        {As + "7" + "A", 1},
        {repeat("\x90", 100), 1},
        {"", 0},
    };
    vrel_conf.shellcodes_enabled = 1;
    // Failures report the index, not the text, since several texts hold unprintable bytes.
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(vrel_check_shellcode(cases[i].text.c_str()), cases[i].expected) << "case " << i;
    }
    vrel_conf.shellcodes_enabled = 2;
    EXPECT_EQ(vrel_check_shellcode(repeat("A", 90).c_str()), 1) << "switch 2";
    vrel_conf.shellcodes_enabled = 0;
    EXPECT_EQ(vrel_check_shellcode(repeat("A", 90).c_str()), 0) << "switch 0";
}

// Every byte ends a run unless it is in the junk set.
TEST_F(ChecksTest, ShellcodeRunBreakers) {
    // These are the 53 distinct values that HoldsTheJunkSet finds among the table's active rows.
    const std::set<int> junk = {0x27, 0x2F, 0x37, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
                                0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51,
                                0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5D,
                                0x5E, 0x5F, 0x60, 0x90, 0x91, 0x92, 0x93, 0x95, 0x96, 0x97, 0x98,
                                0x99, 0x9B, 0x9C, 0x9E, 0x9F, 0xF5, 0xF8, 0xF9, 0xFC};
    vrel_conf.shellcodes_enabled = 1;
    // With threshold 4, "AA?A" forms a run of four only when the middle byte is junk; otherwise
    // the longest run is 2. Byte 0 is skipped because it would end the C string after "AA".
    vrel_conf.nop_number = 4;
    for (int byte = 1; byte < 256; ++byte) {
        std::string text = "AA" + std::string(1, static_cast<char>(byte)) + "A";
        EXPECT_EQ(vrel_check_shellcode(text.c_str()), junk.count(byte) ? 1 : 0) << "byte " << byte;
    }
}

// Edge thresholds: at 1 a single 'A' anywhere hits, negative values hit nothing, and at 3
// "AAbAAbAA" passes because each run is two, while "bAAA" hits.
TEST_F(ChecksTest, ShellcodeOtherThresholds) {
    const struct {
        int nop_number;
        const char *text;
        int expected;
    } cases[] = {
        {1, "hello world A", 1}, {1, "hello world", 0}, {1, "A", 1},        {0, "", 0},
        {0, "AAAA", 0},          {0, "AAAAb", 1},       {0, "b", 1},        {-1, "hello world", 0},
        {-1, "AAAAAAAA", 0},     {-5, "", 0},           {3, "AAbAAbAA", 0}, {3, "bAAA", 1},
    };
    vrel_conf.shellcodes_enabled = 1;
    for (const auto &c : cases) {
        vrel_conf.nop_number = c.nop_number;
        EXPECT_EQ(vrel_check_shellcode(c.text), c.expected)
            << "threshold " << c.nop_number << ", text " << c.text;
    }
}

// A hit is two dots followed by a slash or backslash, where a backslash may stand before either
// dot or before the separator. A single dot, a space between the dots, or dots at the end
// ("/a/b..", "....") do not hit.
TEST_F(ChecksTest, DotDot) {
    const TextCase cases[] = {
        {"/a/../etc/passwd", 1},
        {"../", 1},
        {"\\../", 1},
        {".\\./", 1},
        {"..\\/", 1},
        {"\\.\\./", 1},
        {"\\..\\/", 1},
        {".\\.\\/", 1},
        {"\\.\\.\\/", 1},
        {"..\\", 1},
        {"\\..\\", 1},
        {".\\.\\", 1},
        {"..\\\\", 1},
        {"\\.\\.\\", 1},
        {"\\..\\\\", 1},
        {".\\.\\\\", 1},
        {"\\.\\.\\\\", 1},
        {"c:\\windows..\\system32", 1},
        {"/a/b..", 0},
        {"....", 0},
        {"/a/./b", 0},
        {"./", 0},
        {"/.\\/", 0},
        {". ./", 0},
        {"", 0},
    };
    vrel_conf.dotdot_enabled = 1;
    for (const TextCase &c : cases) {
        EXPECT_EQ(vrel_check_dotdot(c.text.c_str()), c.expected) << "text " << c.text;
    }
    // Unlike the method, printable and shellcode checks, only 1 turns this check on; 0, 2 and -1
    // all leave "/../" passing.
    for (int enabled : {0, 2, -1}) {
        vrel_conf.dotdot_enabled = enabled;
        EXPECT_EQ(vrel_check_dotdot("/../"), 0) << "switch " << enabled;
    }
}

// Words match as case-sensitive substrings anywhere in the text: "passwdx" hits, "PASSWD" passes,
// and "cmd_exe" passes because the dot is literal.
TEST_F(ChecksTest, ForbiddenWords) {
    set_words({"passwd", "cmd.exe"});
    const TextCase cases[] = {
        {"/etc/passwd", 1}, {"/etc/passwdx", 1},
        {"/etc/PASSWD", 0}, {"/scripts/cmd.exe?/c+dir", 1},
        {"/cmd_exe", 0},    {"", 0},
    };
    vrel_conf.fwords_enabled = 1;
    for (const TextCase &c : cases) {
        EXPECT_EQ(vrel_check_forbidden_words(c.text.c_str()), c.expected) << "text " << c.text;
    }
    for (int enabled : {0, 2}) {
        vrel_conf.fwords_enabled = enabled;
        EXPECT_EQ(vrel_check_forbidden_words("/etc/passwd"), 0) << "switch " << enabled;
    }
    vrel_conf.fwords_enabled = 1;
    // With the check on but an empty list, no text can hit.
    set_words({});
    EXPECT_EQ(vrel_check_forbidden_words("/etc/passwd"), 0) << "empty list";
}

// Walks intel_njunk by range-for, so the table is an array whose bound is known here.
TEST(JunkTable, HoldsTheJunkSet) {
    const std::vector<int> active_order = {
        0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5D, 0x5E,
        0x5F, 0x60, 0x9B, 0x9C, 0x9E, 0x99, 0x96, 0x97, 0x95, 0x93, 0x91, 0x90, 0x4D, 0x48,
        0x47, 0x4F, 0x40, 0x41, 0x37, 0x3F, 0x97, 0x46, 0x4E, 0xF8, 0x92, 0xFC, 0x98, 0x27,
        0x2F, 0x9F, 0xF9, 0x4A, 0x44, 0x42, 0x43, 0x49, 0x4B, 0xF5, 0x45, 0x4C};
    std::vector<int> active;
    int rows = 0;
    // Holds the 1-based number of the first inactive row, or -1 while none has been seen.
    int first_inactive = -1;
    for (const junk_instruction &row : intel_njunk) {
        ++rows;
        ASSERT_NE(row.bytes, nullptr) << "row " << rows;
        // std::string stops at the first zero byte, so this also proves no row has a zero byte
        // before its stated length.
        EXPECT_EQ(static_cast<int>(std::string(row.bytes).size()), row.length) << "row " << rows;
        if (row.active) {
            EXPECT_EQ(row.length, 1) << "row " << rows;
            EXPECT_EQ(row.match_mode, 0) << "row " << rows;
            // The cast keeps bytes from 0x80 up as their unsigned values, so they compare equal to
            // entries such as 0x90.
            active.push_back(static_cast<unsigned char>(row.bytes[0]));
        } else if (first_inactive < 0) {
            first_inactive = rows;
        }
    }
    EXPECT_EQ(rows, 79);
    // The order is pinned, 0x97 included twice, so there are 54 active rows but only 53 distinct
    // bytes.
    EXPECT_EQ(active, active_order);
    EXPECT_EQ(std::set<int>(active.begin(), active.end()).size(), 53u);
    // Rows count from 1, so this means rows 1 to 26 are all active.
    EXPECT_GE(first_inactive, 27);
}

// The switched-off rows are real encodings: fourteen with an immediate
// behind two opcode bytes, one behind one, ten register-only.
TEST(JunkTable, InactiveRows) {
    // The 79 rows minus the 54 active ones leave 25 inactive ones, all accounted for by these
    // three shapes (14 + 1 + 10). Any other shape fails the test.
    int with_two_byte_prefix = 0;
    int with_one_byte_prefix = 0;
    int register_only = 0;
    for (const junk_instruction &row : intel_njunk) {
        if (row.active) {
            continue;
        }
        if (row.match_mode == 1 && row.length == 3 && row.prefix_length == 2) {
            EXPECT_EQ(row.bytes[2], 0x42);
            ++with_two_byte_prefix;
        } else if (row.match_mode == 1 && row.length == 2 && row.prefix_length == 1) {
            EXPECT_EQ(static_cast<unsigned char>(row.bytes[0]), 0xB0);
            EXPECT_EQ(row.bytes[1], 0x42);
            ++with_one_byte_prefix;
        } else if (row.match_mode == 0 && row.length == 2) {
            ++register_only;
        } else {
            ADD_FAILURE() << "unexpected inactive row " << row.bytes;
        }
    }
    EXPECT_EQ(with_two_byte_prefix, 14);
    EXPECT_EQ(with_one_byte_prefix, 1);
    EXPECT_EQ(register_only, 10);
}

}  // namespace
