// The logs page in a real window under Xvfb, following /etc/vrel/vrel.log
// in the sandbox. Each scenario runs in a process of its own: the page's
// timer and text live as long as the program, as in the console.

#include "gui_session.h"

#include "logs_page.h"
#include "main_window.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The log the page follows; SetUp unlinks it before each scenario, and scenarios create it with
// write_file, which truncates, or append_file.
const std::string kLog = "/etc/vrel/vrel.log";
const std::string kHeader = "#VREL LOG FILE\n";
const char *kTruncatedMessage = "Error: Truncated file: /etc/vrel/vrel.log.";
// How long shows_within_poll keeps the main loop running while waiting for an appended change to
// appear on the page.
constexpr int kPollWaitMs = 3000;

std::string log_line(int number) {
    return "[Tue Dec 15 20:45:" + std::to_string(10 + number % 50) +
           " 2026] ERROR: Forbidden word found in request from 10.0.0." + std::to_string(number) +
           "\n";
}

// Concatenates count lines from first; e.g. log_lines(1, 2) is log_line(1) + log_line(2), the text
// expected after appending both. A count of 0 gives "".
std::string log_lines(int first, int count) {
    std::string lines;
    for (int number = first; number < first + count; ++number) {
        lines += log_line(number);
    }
    return lines;
}

// The console's main window, which adds the logs page, shown on that page.
void open_logs_page() {
    create_main_window();
    gtk_widget_show(main_window);
    // Page 1 is the logs page; the first test checks that its tab reads "DORV Logs".
    gtk_notebook_set_page(GTK_NOTEBOOK(main_notebook), 1);
}

GtkWidget *logs_text() {
    // The nth-page lookup returns null when the notebook has no page 1, and then no search is
    // made.
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(main_notebook), 1);
    return page == nullptr ? nullptr : find_widget(page, GTK_TYPE_TEXT);
}

std::string shown() {
    // Positions 0 to -1 take the whole text; GTK's copy is freed once it is in the std::string.
    gchar *chars = gtk_editable_get_chars(GTK_EDITABLE(logs_text()), 0, -1);
    std::string text = chars;
    g_free(chars);
    return text;
}

// Builds the page, loads the log as at start-up, and lets the main loop run
// a little.
void start_viewer() {
    open_logs_page();
    // log_load_initial reads the log as at start-up, before the 200 ms of main loop let pending
    // events run.
    log_load_initial();
    run_for(200);
}

bool shows_within_poll(const std::string &expected) {
    // Equality with the whole text, not containment, so an extra or repeated byte fails as surely
    // as a missing one.
    return run_until([&] { return shown() == expected; }, kPollWaitMs);
}

// Every scenario starts without a log.
class LogsPage : public ::testing::Test {
   protected:
    void SetUp() override { unlink(kLog.c_str()); }
};

TEST_F(LogsPage, IsPageOneWithAReadOnlyTextAndAScrollbar) {
    // The page's timer and text outlive the scenario, so each one runs in a child that takes them
    // with it when it ends.
    run_in_own_process([] {
        open_logs_page();
        GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(main_notebook), 1);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(main_notebook), page),
                     "DORV Logs");
        ASSERT_NE(logs_text(), nullptr);
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(logs_text())));
        EXPECT_NE(find_widget(page, GTK_TYPE_VSCROLLBAR), nullptr);
        EXPECT_EQ(find_widget(page, GTK_TYPE_HSCROLLBAR), nullptr);
    });
}

TEST_F(LogsPage, FreshLogShowsNothingThenFollowsAppendedLines) {
    run_in_own_process([] {
        write_file(kLog, kHeader);
        start_viewer();
        EXPECT_EQ(shown(), "") << "the header line is passed over";
        append_file(kLog, log_line(1));
        EXPECT_TRUE(shows_within_poll(log_line(1))) << "shown: " << shown();
        append_file(kLog, log_line(2));
        EXPECT_TRUE(shows_within_poll(log_lines(1, 2))) << "shown: " << shown();
        EXPECT_TRUE(message_texts().empty());
    });
}

TEST_F(LogsPage, StartUpShowsTheTailFromItsFirstWholeLine) {
    struct Case {
        const char *name;
        std::string log;
    };
    // Forty lines after the header are well over 500 bytes, and the 600-x line is longer than the
    // whole 500-byte tail.
    const Case cases[] = {
        {"lines", kHeader + log_lines(1, 40)},
        {"one line longer than the tail", std::string(600, 'x') + "\n"},
    };
    for (const Case &row : cases) {
        run_in_own_process([&row] {
            write_file(kLog, row.log);
            // Keeps the last 500 bytes, then drops up to and including the first newline in them.
            // For the 601-byte x log the tail is 499 x's and "\n", so the newline is at 499 and
            // expected is "".
            std::string tail = row.log.substr(row.log.size() - 500);
            std::string::size_type first_line_end = tail.find('\n');
            std::string expected = tail.substr(first_line_end + 1);
            start_viewer();
            EXPECT_EQ(shown(), expected) << row.name;
            append_file(kLog, log_line(99));
            EXPECT_TRUE(shows_within_poll(expected + log_line(99))) << row.name;
        });
    }
}

TEST_F(LogsPage, LogMissingOrEmptyAtStartIsShownWholeOnceItHasContent) {
    // false starts with no file; true starts with an empty file and removes it while followed.
    for (bool exists : {false, true}) {
        run_in_own_process([exists] {
            const char *name = exists ? "empty log" : "missing log";
            if (exists) {
                write_file(kLog, "");
            }
            start_viewer();
            run_for(1200);
            if (exists) {
                unlink(kLog.c_str());
                run_for(1200);
            }
            // Nothing had been read, so neither a missing log nor the removal of an empty one may
            // raise a box.
            EXPECT_TRUE(message_texts().empty()) << name << ": nothing read, nothing to lose";
            std::string log = kHeader + log_lines(1, 30);
            write_file(kLog, log);
            // Unlike start-up with an existing file, the header line is shown here as part of the
            // whole log.
            EXPECT_TRUE(shows_within_poll(log)) << name << ": shown: " << shown();
        });
    }
}

TEST_F(LogsPage, ShrunkenLogShowsNothingUntilItGrowsPastWhatWasRead) {
    run_in_own_process([] {
        std::string log = kHeader + log_lines(1, 3);
        write_file(kLog, log);
        start_viewer();
        ASSERT_EQ(shown(), log_lines(1, 3));
        // write_file truncates, so the log becomes one line, shorter than the bytes already read.
        write_file(kLog, log_line(50));
        run_for(2500);
        EXPECT_EQ(shown(), log_lines(1, 3)) << "a shorter file adds nothing";
        std::string longer = log_lines(60, 5);
        // Guards the case: if longer did not exceed what was read, the next check would expect
        // nothing new.
        ASSERT_GT(longer.size(), log.size());
        write_file(kLog, longer);
        // Only bytes at offsets past log.size() are added, so the shown text may continue from the
        // middle of one of the new lines.
        EXPECT_TRUE(shows_within_poll(log_lines(1, 3) + longer.substr(log.size())))
            << "only the bytes past what was read; shown: " << shown();
    });
}

TEST_F(LogsPage, RemovedLogGivesExactlyOneBox) {
    run_in_own_process([] {
        write_file(kLog, kHeader + log_line(1));
        start_viewer();
        ASSERT_EQ(shown(), log_line(1));
        ASSERT_EQ(unlink(kLog.c_str()), 0);
        // Waits for the first box, then runs 2500 ms more so that a second box would have time to
        // appear.
        run_until([] { return !message_texts().empty(); }, kPollWaitMs);
        run_for(2500);
        EXPECT_EQ(message_texts(), std::vector<std::string>{kTruncatedMessage});
        write_file(kLog, kHeader + log_lines(1, 5));
        run_for(2500);
        // After the message the page no longer reads the log, so the recreated file adds nothing.
        EXPECT_EQ(shown(), log_line(1)) << "polling has ended";
    });
}

TEST_F(LogsPage, LineLongerThanOneReadIsShownWhole) {
    run_in_own_process([] {
        write_file(kLog, kHeader);
        start_viewer();
        std::string line = "[Tue Dec 15 20:45:00 2026] ERROR: Request too long from 10.0.0.1 " +
                           std::string(3000, 'A') + "\n";
        append_file(kLog, line);
        EXPECT_TRUE(shows_within_poll(line)) << "shown " << shown().size() << " bytes";
    });
}

// Appends the lines in two writes each, with pauses, so that passes meet
// lines whose end is not written yet.
pid_t start_writer(int count) {
    // The parent gets the writer's pid back; the child writes and leaves with _exit, which skips
    // the exit handlers and stdio buffers it shares with the test process.
    pid_t writer = fork();
    if (writer != 0) {
        return writer;
    }
    // O_APPEND puts each write at the current end; if open fails, the first write fails and the
    // child exits with 1.
    int log = open(kLog.c_str(), O_WRONLY | O_APPEND);
    for (int number = 1; number <= count; ++number) {
        std::string line = log_line(number);
        // Splits each line at size / 2, so that a poll between the two writes sees a line without
        // its newline.
        std::string::size_type half = line.size() / 2;
        bool written = write(log, line.data(), half) == static_cast<ssize_t>(half) &&
                       write(log, line.data() + half, line.size() - half) ==
                           static_cast<ssize_t>(line.size() - half);
        if (!written) {
            _exit(1);
        }
        // Pauses alternate between 7 ms and 3 ms so that polls fall at varying points of the
        // writing.
        usleep(number % 2 == 0 ? 7000 : 3000);
    }
    _exit(0);
}

TEST_F(LogsPage, BytesAddedWhilePollingAreShownExactlyOnce) {
    run_in_own_process([] {
        write_file(kLog, kHeader);
        start_viewer();
        const int count = 400;
        pid_t writer = start_writer(count);
        ASSERT_GT(writer, 0);
        int status = -1;
        // WNOHANG keeps the main loop, and so the page's polling, running while the writer works;
        // after 20 s the writer is killed and reaped, so status is set and cannot be 0.
        if (!run_until([&] { return waitpid(writer, &status, WNOHANG) == writer; }, 20000)) {
            kill(writer, SIGKILL);
            waitpid(writer, &status, 0);
        }
        EXPECT_EQ(status, 0) << "the writer appended every line";
        // Exact equality with all 400 lines shows every byte once, none lost or read twice across
        // split lines.
        EXPECT_TRUE(shows_within_poll(log_lines(1, count)))
            << "shown " << shown().size() << " bytes";
    });
}

}  // namespace
