// The file check and the module's reading of vrel.conf, on files in a
// scratch directory that stands in for the base directory.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config_file.h"
#include "module_base.h"
#include "settings.h"
#include "settings_fields.h"

namespace {

// Read by the fdopen override below; a test sets it around one call and clears it straight after,
// so later streams open normally.
bool fail_fdopen = false;

}  // namespace

// Lets a test make the stream on an accepted descriptor fail to open.
extern "C" FILE *fdopen(int fd, const char *mode) {
    using Fdopen = FILE *(*)(int, const char *);
    // RTLD_NEXT finds the next fdopen after this one in lookup order. It is looked up once and
    // kept in a function-local static.
    static const auto real = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
    if (fail_fdopen) {
        // Fails as fdopen does, without touching fd, so closing the descriptor is left to the
        // caller; NoStreamOnTheDescriptor counts descriptors to see that it is closed.
        errno = ENOMEM;
        return nullptr;
    }
    return real(fd, mode);
}

namespace {

// FileCheck reads this back byte for byte, so its length without the terminator is the expected
// read size.
const char kGood[] = "<CHECK Longurl>\nEnabled 1\nMaxSizeUrl 512\n</CHECK>\n";

// Gives files and links an owner or group other than root.
uid_t nobody_uid() {
    return getpwnam("nobody")->pw_uid;
}
gid_t nobody_gid() {
    return getpwnam("nobody")->pw_gid;
}

// The mode is set last, so the file ends with exactly the mode asked for, such as 04400, after the
// ownership change.
void make_file(const std::string &name, mode_t mode, uid_t owner, gid_t group) {
    write_whole(name, kGood);
    ASSERT_EQ(chown(name.c_str(), owner, group), 0) << name;
    ASSERT_EQ(chmod(name.c_str(), mode), 0) << name;
}

// The count includes "." and ".." and the descriptor opendir itself holds, but both counts in a
// comparison include the same extras, so a difference means a descriptor was left open.
int open_descriptors() {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (readdir(fds) != nullptr) {
        ++count;
    }
    closedir(fds);
    return count;
}

// The file check, bounded: an open that would block forever is interrupted
// by an alarm and so fails the case instead of hanging the test.
int check_within_seconds(const std::string &file, unsigned seconds) {
    // sa_flags is zero, so there is no SA_RESTART. An open blocked on a fifo then returns with
    // EINTR instead of restarting.
    struct sigaction interrupt = {};
    interrupt.sa_handler = [](int) {};
    struct sigaction previous;
    sigaction(SIGALRM, &interrupt, &previous);
    alarm(seconds);
    int fd = vrel_check_fileperms(file.c_str(), "config");
    // The alarm is cancelled before the old handler is restored, so a late SIGALRM cannot meet the
    // default action, which ends the process.
    alarm(0);
    sigaction(SIGALRM, &previous, nullptr);
    return fd;
}

class ConfigFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // Making files owned by uid 0 and chowning them to nobody needs root.
        ASSERT_EQ(geteuid(), 0u) << "the file check's tests need root";
        use_as_base(base_);
        conf_ = base_.file("vrel.conf");
    }
    // Releases the lists left in vrel_conf by a parse, so words or methods from one test do not
    // reach the next.
    void TearDown() override { release_lists(vrel_conf); }

    ScratchDir base_;
    std::string conf_;
};

// The accepted cases show the rule: mode exactly 0400 (0440, 0600, setuid 04400 and sticky 01400
// are refused), owner uid 0, any group. Links are followed, so a link owned by nobody to a good
// file passes, while a link to a 0644 file is refused on perms. A refused file returns 0 and logs
// one line: the message followed by the path.
TEST_F(ConfigFileTest, FileCheck) {
    const std::string perms = "Error: Invalid VREL config file, must have 0400 perms: ";
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        std::string message;  // empty when the file is accepted
    } cases[] = {
        {"root 0400", [](auto &f) { make_file(f, 0400, 0, 0); }, ""},
        {"another group", [](auto &f) { make_file(f, 0400, 0, nobody_gid()); }, ""},
        {"0600", [](auto &f) { make_file(f, 0600, 0, 0); }, perms},
        {"0440", [](auto &f) { make_file(f, 0440, 0, 0); }, perms},
        {"0444", [](auto &f) { make_file(f, 0444, 0, 0); }, perms},
        {"04400", [](auto &f) { make_file(f, 04400, 0, 0); }, perms},
        {"01400", [](auto &f) { make_file(f, 01400, 0, 0); }, perms},
        {"another owner", [](auto &f) { make_file(f, 0400, nobody_uid(), 0); },
         "Error: Invalid VREL config file, must have uid 0 (normaly root) owner: "},
        {"a directory", [](auto &f) { mkdir(f.c_str(), 0400); },
         "Error: Invalid VREL config file, must be a regular file: "},
        {"a fifo without a writer", [](auto &f) { ASSERT_EQ(mkfifo(f.c_str(), 0400), 0); },
         "Error: Invalid VREL config file, must be a regular file: "},
        {"missing", [](auto &) {}, "Error opening VREL config file: "},
        {"link to a good file",
         [](auto &f) {
             make_file(f + ".real", 0400, 0, 0);
             ASSERT_EQ(symlink((f + ".real").c_str(), f.c_str()), 0);
             ASSERT_EQ(lchown(f.c_str(), nobody_uid(), nobody_gid()), 0);
         },
         ""},
        {"link to a 0644 file",
         [](auto &f) {
             make_file(f + ".real", 0644, 0, 0);
             ASSERT_EQ(symlink((f + ".real").c_str(), f.c_str()), 0);
         },
         perms},
        {"dangling link", [](auto &f) { ASSERT_EQ(symlink("/nonexistent", f.c_str()), 0); },
         "Error opening VREL config file: "},
    };
    for (const auto &c : cases) {
        // The mkdir below must succeed, so the removal has to take the directory itself, clearing
        // any file, link or fifo left by the previous case.
        std::filesystem::remove_all(base_.dir() + "/");
        ASSERT_EQ(mkdir(base_.dir().c_str(), 0700), 0);
        c.make(conf_);

        int fd = check_within_seconds(conf_, 5);
        std::vector<std::string> logged = file_exists(base_.file("vrel.log"))
                                              ? logged_messages(base_)
                                              : std::vector<std::string>{};
        if (c.message.empty()) {
            EXPECT_GT(fd, 0) << c.name;
            EXPECT_TRUE(logged.empty()) << c.name;
            // The zeroed buffer is one byte larger than the read, so the text stays terminated for
            // EXPECT_STREQ.
            char text[sizeof kGood] = "";
            EXPECT_EQ(read(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof kGood - 1))
                << c.name;
            EXPECT_STREQ(text, kGood) << c.name;
            close(fd);
        } else {
            EXPECT_EQ(fd, 0) << c.name;
            EXPECT_EQ(logged, std::vector<std::string>{c.message + conf_}) << c.name;
        }
    }
}

// With standard input closed, open gives descriptor 0, which would read as
// a refusal.
TEST_F(ConfigFileTest, NeverAnswersDescriptorZero) {
    make_file(conf_, 0400, 0, 0);
    // Standard input is kept with dup and restored with dup2, so later tests still have descriptor
    // 0.
    int saved_stdin = dup(0);
    close(0);
    int fd = vrel_check_fileperms(conf_.c_str(), "config");
    // F_GETFD fails on a closed descriptor, so this tells whether the check left anything open at
    // 0.
    bool zero_open = fcntl(0, F_GETFD) != -1;
    dup2(saved_stdin, 0);
    close(saved_stdin);

    EXPECT_GT(fd, 0);
    EXPECT_FALSE(zero_open) << "descriptor 0 left open";
    EXPECT_FALSE(file_exists(base_.file("vrel.log")));
    close(fd);
}

TEST_F(ConfigFileTest, KindAndPathInMessage) {
    // The file does not exist; the second argument ("rules") takes the place of "config" in the
    // message.
    vrel_check_fileperms(base_.file("other.file").c_str(), "rules");
    EXPECT_EQ(logged_messages(base_), std::vector<std::string>{"Error opening VREL rules file: " +
                                                               base_.file("other.file")});
}

// The record a parse starts from: zeroed except enabled 1 and nop_number 90, the same values
// ChecksTest's SetUp uses.
vrel_settings reset_record() {
    vrel_settings record{};
    record.enabled = 1;
    record.nop_number = 90;
    return record;
}

// Leaves the record as an earlier parse would, so that a reset shows.
void fill_record() {
    // Static, so the pointer stored in words[0] stays valid after the function returns.
    static char word[] = "old";
    vrel_conf.enabled = 0;
    vrel_conf.longurl_enabled = 5;
    vrel_conf.nop_number = 3;
    vrel_conf.words[0] = word;
    vrel_conf.word_count = 1;
}

// The file is created by root, so 0400 is enough to pass the file check. Nothing from fill_record
// survives, and the parse still returns 1.
TEST_F(ConfigFileTest, EmptyFileGivesTheReset) {
    write_whole(conf_, "");
    chmod(conf_.c_str(), 0400);
    fill_record();
    EXPECT_EQ(vrel_parse_config(base_.dir().c_str()), 1);
    expect_settings(vrel_conf, reset_record(), "empty file");
    EXPECT_FALSE(file_exists(base_.file("vrel.log")));
}

// The parse returns 0, yet the earlier values are gone too: the reset happens before the file is
// refused.
TEST_F(ConfigFileTest, RefusedFileLeavesTheReset) {
    make_file(conf_, 0644, 0, 0);
    fill_record();
    EXPECT_EQ(vrel_parse_config(base_.dir().c_str()), 0);
    expect_settings(vrel_conf, reset_record(), "refused file");
    EXPECT_EQ(logged_messages(base_),
              std::vector<std::string>{"Error: Invalid VREL config file, must have 0400 perms: " +
                                       conf_});
}

TEST_F(ConfigFileTest, ReadsTheBlocks) {
    write_whole(conf_,
                "#remark\n<CHECK LongURL>\nEnabled 1\nMaxSizeUrl 512\n</CHECK>\n"
                "<CHECK Shellcodes>\nEnabled 1\n</CHECK>\n<CHECK Method>\nEnabled 1\n"
                "Method GET\n</CHECK>\n");
    chmod(conf_.c_str(), 0400);
    // The descriptor count before and after the parse must match, showing the config file is
    // closed once read.
    int before = open_descriptors();
    EXPECT_EQ(vrel_parse_config(base_.dir().c_str()), 1);
    EXPECT_EQ(open_descriptors(), before) << "the file is closed";

    vrel_settings expected = reset_record();
    char get[] = "GET";
    expected.longurl_enabled = 1;
    expected.max_size_url = 512;
    expected.shellcodes_enabled = 1;
    expected.method_enabled = 1;
    expected.methods[0] = get;
    expected.method_count = 1;
    expect_settings(vrel_conf, expected, "full file");
}

// When no stream can be opened, the parse returns 0, closes the descriptor, leaves the reset
// record and logs the opening error.
TEST_F(ConfigFileTest, NoStreamOnTheDescriptor) {
    make_file(conf_, 0400, 0, 0);
    int before = open_descriptors();
    fail_fdopen = true;
    int parsed = vrel_parse_config(base_.dir().c_str());
    fail_fdopen = false;

    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(open_descriptors(), before) << "the descriptor is closed";
    expect_settings(vrel_conf, reset_record(), "no stream");
    EXPECT_EQ(logged_messages(base_),
              std::vector<std::string>{"Error opening VREL config file: " + conf_});
}

}  // namespace
