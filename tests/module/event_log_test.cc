// The log writer: one "[time] message" line per call, appended to
// vrel.log in the base directory.

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "event_log.h"
#include "module_base.h"

namespace {

// Zero means the real clock. Any other value is the time every call to time() returns.
time_t fixed_time = 0;

}  // namespace

// Lets a test choose the time the log writer sees.
extern "C" time_t time(time_t *result) {
    using Time = time_t (*)(time_t *);
    // The libc time() is looked up once, as the next definition after this one, so calls pass
    // through to it when no time is fixed.
    static const auto real = reinterpret_cast<Time>(dlsym(RTLD_NEXT, "time"));
    // Because zero means "not fixed", a test cannot freeze the clock at the epoch itself.
    if (fixed_time == 0) {
        return real(result);
    }
    if (result != nullptr) {
        *result = fixed_time;
    }
    return fixed_time;
}

namespace {

// ctime's form: a day of the month below 10 has a blank before its digit.
TEST(EventLog, TimeTextHasTheFormOfCtime) {
    ScratchDir base;
    use_as_base(base);
    // With TZ set to UTC, the local time the writer formats equals the UTC instant that timegm
    // builds below.
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm when = {};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is the twelfth month.
    when.tm_year = 2002 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 4;
    when.tm_hour = 13;
    when.tm_min = 9;
    fixed_time = timegm(&when);
    my_info("message");
    // The clock and zone are restored before the check, so other tests never see a frozen clock.
    fixed_time = 0;
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(read_whole(base.file("vrel.log")), "[Wed Dec  4 13:09:00 2002] message\n");
}

TEST(EventLog, AppendsOneLinePerMessage) {
    ScratchDir base;
    use_as_base(base);
    // The existing header line must survive, which shows the writer appends rather than
    // truncating.
    write_whole(base.file("vrel.log"), "#VREL LOG FILE\n");

    my_info("first message");
    my_info("ERROR: Request too long from 127.0.0.1");

    const std::string log = read_whole(base.file("vrel.log"));
    // The first line's stamp is spelled out field by field. The second only needs 24 characters
    // between the brackets, the length of ctime's text without its newline.
    const std::regex form(
        "#VREL LOG FILE\n"
        "\\[(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\\] first message\n"
        "\\[[^\\]]{24}\\] ERROR: Request too long from 127\\.0\\.0\\.1\n");
    EXPECT_TRUE(std::regex_match(log, form)) << log;
}

TEST(EventLog, CreatesAMissingLog) {
    ScratchDir base;
    use_as_base(base);
    // No log file exists beforehand, so this shows the writer creates one.
    my_info("INFO: VREL   Disabled due to config errors.");
    EXPECT_EQ(logged_messages(base),
              std::vector<std::string>{"INFO: VREL   Disabled due to config errors."});
}

TEST(EventLog, DropsTheMessageWithoutABaseDirectory) {
    ScratchDir base;
    const std::string missing = base.file("missing");
    // path is the base directory the writer uses. It is zeroed first so that strncpy, limited to
    // one byte less, always leaves a terminator.
    memset(path, 0, sizeof path);
    strncpy(path, missing.c_str(), sizeof path - 1);
    my_info("lost");
    EXPECT_FALSE(file_exists(missing));
}

TEST(EventLog, KeepsLongMessagesWhole) {
    ScratchDir base;
    use_as_base(base);
    // The message is 20000 characters long and must come back in one piece on one line.
    const std::string message(20000, 'x');
    my_info(message.c_str());
    EXPECT_EQ(logged_messages(base), std::vector<std::string>{message});
}

// Server children log at the same time; no line may tear or interleave.
TEST(EventLog, ConcurrentWritersKeepLinesWhole) {
    ScratchDir base;
    use_as_base(base);
    // 8 writers times 100 lines gives 800 lines. Each writer's message has its own letter and
    // length (9000 plus its index), so a torn or merged line matches none of the eight expected
    // texts.
    constexpr int kWriters = 8;
    constexpr int kLines = 100;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string message(9000 + writer, static_cast<char>('a' + writer));
            for (int line = 0; line < kLines; ++line) {
                my_info(message.c_str());
            }
            // _exit skips the atexit handlers and stdio flushes inherited from the test process,
            // which would otherwise run once in every child.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<std::string> messages = logged_messages(base);
    // The exact count shows that no line was lost and no two were joined.
    ASSERT_EQ(messages.size(), static_cast<size_t>(kWriters * kLines));
    std::set<std::string> expected;
    for (int writer = 0; writer < kWriters; ++writer) {
        expected.insert(std::string(9000 + writer, static_cast<char>('a' + writer)));
    }
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(expected.count(messages[i]), 1u) << "line " << i + 1 << " is torn";
    }
}

}  // namespace
