// ~/.dorvadminrc as the console reads and writes it.

#include "gui_session.h"
#include "tool_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// An empty optional: what read_rc_line and rc_file_path are expected to give when the file has no
// such line or HOME names no file.
const std::optional<std::string> kNoLine;

TEST(ToolPaths, ReadsTheFirstTwoLinesWhole) {
    // 5 + 300 + 9 = 314 characters, so this row only passes if the reader joins every piece of the
    // first line into one string.
    const std::string long_path = "/opt/" + std::string(300, 'a') + "/bin/apxs";
    struct Case {
        const char *name;
        std::string rc;
        std::optional<std::string> apxs, apachectl;
    };
    // Each row gives the rc contents and the two lines expected back. An empty first line reads as
    // "", not as no line. Blanks at either end are kept, since nothing is trimmed. A last line
    // without a newline still counts.
    const Case cases[] = {
        {"two lines", "/usr/bin/apxs\n/usr/sbin/apachectl\n", "/usr/bin/apxs",
         "/usr/sbin/apachectl"},
        {"lines after the second", "a\nb\nc\n", "a", "b"},
        {"one line", "/usr/bin/apxs\n", "/usr/bin/apxs", kNoLine},
        {"empty first line", "\n/usr/sbin/apachectl\n", "", "/usr/sbin/apachectl"},
        {"empty file", "", kNoLine, kNoLine},
        {"blanks kept", " /usr/bin/apxs \n\t/ctl\n", " /usr/bin/apxs ", "\t/ctl"},
        {"line longer than a buffer", long_path + "\n/ctl\n", long_path, "/ctl"},
        {"last line without newline", "/usr/bin/apxs\n/usr/sbin/apachectl", "/usr/bin/apxs",
         "/usr/sbin/apachectl"},
    };
    for (const Case &row : cases) {
        // A fresh home for every row, so no row reads a file left by the one before it.
        TemporaryHome home;
        write_file(home.rc_path(), row.rc);
        EXPECT_EQ(read_rc_line(kApxsPathLine), row.apxs) << row.name;
        EXPECT_EQ(read_rc_line(kApachectlPathLine), row.apachectl) << row.name;
    }
}

TEST(ToolPaths, NoFileOrNoHomeReadsAsNoLines) {
    TemporaryHome home;
    EXPECT_EQ(rc_file_path(), home.rc_path());
    EXPECT_EQ(read_rc_line(kApxsPathLine), kNoLine) << "no file";
    write_file(home.rc_path(), "/usr/bin/apxs\n");
    // HOME is unset only after the file exists, so the empty answer can only come from the missing
    // HOME and not from a missing file.
    unsetenv("HOME");
    EXPECT_EQ(rc_file_path(), kNoLine);
    EXPECT_EQ(read_rc_line(kApxsPathLine), kNoLine) << "HOME not set";
}

TEST(ToolPaths, WritesExactlyTheTwoLines) {
    const std::string long_path = std::string(200, 'p');
    struct Case {
        const char *name;
        std::string before, apxs, apachectl, after;
    };
    // before is the file's contents ahead of the write (empty means no file at all) and after is
    // the whole text expected once the write is done. The row with further lines shows the file is
    // replaced whole, not edited in its first two lines.
    const Case cases[] = {
        {"new file", "", "/usr/bin/apxs", "/usr/sbin/apachectl",
         "/usr/bin/apxs\n/usr/sbin/apachectl\n"},
        {"further lines dropped", "a\nb\nc\n", "x", "y", "x\ny\n"},
        {"empty paths", "a\nb\n", "", "", "\n\n"},
        {"blanks kept", "", " a ", "b ", " a \nb \n"},
        {"long path whole", "", long_path, "y", long_path + "\ny\n"},
    };
    for (const Case &row : cases) {
        TemporaryHome home;
        if (!row.before.empty()) {
            write_file(home.rc_path(), row.before);
        }
        EXPECT_EQ(write_rc_file(row.apxs, row.apachectl), RcWriteResult::kWritten) << row.name;
        EXPECT_EQ(read_file(home.rc_path()), row.after) << row.name;
        // Each written pair is also read back through read_rc_line, so writer and reader must
        // agree on the format.
        EXPECT_EQ(read_rc_line(kApxsPathLine), row.apxs) << row.name << ", read back";
        EXPECT_EQ(read_rc_line(kApachectlPathLine), row.apachectl) << row.name << ", read back";
    }
}

TEST(ToolPaths, RefusesWhatItCannotWrite) {
    TemporaryHome home;
    write_file(home.rc_path(), "a\nb\n");
    // A line break in either path is refused, because it would shift the second path onto a later
    // line when read back.
    EXPECT_EQ(write_rc_file("/usr/bin/apxs\n/evil", "b"), RcWriteResult::kLineBreakInPath);
    EXPECT_EQ(write_rc_file("a", "b\n"), RcWriteResult::kLineBreakInPath);
    EXPECT_EQ(read_file(home.rc_path()), "a\nb\n") << "left as it was";

    std::filesystem::remove(home.rc_path());
    // Writes to /dev/full fail with no space left, so this stands in for a full disk reached
    // through the rc path.
    std::filesystem::create_symlink("/dev/full", home.rc_path());
    EXPECT_EQ(write_rc_file("a", "b"), RcWriteResult::kWriteFailed) << "full disk";

    // HOME points to a directory that does not exist, so the rc file cannot be created there.
    setenv("HOME", (home.path() + "/missing").c_str(), 1);
    EXPECT_EQ(write_rc_file("a", "b"), RcWriteResult::kWriteFailed) << "no such directory";
    unsetenv("HOME");
    EXPECT_EQ(write_rc_file("a", "b"), RcWriteResult::kWriteFailed) << "HOME not set";
}

}  // namespace
