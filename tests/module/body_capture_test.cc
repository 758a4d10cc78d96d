// The capture of request bodies, seen from a test module that calls it in
// its fixups hook, and through the filter module itself.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "filter_site.h"
#include "http_test.h"
#include "module_test_files.h"

namespace filter_test {
namespace {

// The filter reads every body that announces its length.
const char body_words[] =
    "<CHECK ForbiddenWords>\nEnabled 1\nCheckPostArgs 1\nWord abc\n</CHECK>\n";

// What the probe wrote while the request was under way.
struct Report {
    std::map<std::string, std::string> values;
    // name -> "type size mode"
    std::map<std::string, std::string> entries;
};

Report read_report() {
    Report report;
    std::istringstream lines(read_whole("/etc/vrel/probe/report"));
    std::string key;
    while (lines >> key) {
        std::string rest;
        std::getline(lines, rest);
        rest = rest.substr(rest.find_first_not_of(' '));
        if (key == "entry") {
            size_t blank = rest.find(' ');
            report.entries[rest.substr(0, blank)] = rest.substr(blank + 1);
        } else {
            report.values[key] = rest;
        }
    }
    return report;
}

SiteOptions probe_site() {
    SiteOptions options;
    options.capture_probe = true;
    return options;
}

// The report once the probe has written it, while it may hold the request.
Report wait_for_report() {
    Report report;
    for (int i = 0; i < 100 && report.values.count("pid") == 0; ++i) {
        usleep(50000);
        report = read_report();
    }
    return report;
}

// The handler's input: a file of tmp/ whose name is already gone.
const std::regex removed_input("/etc/vrel/tmp/vrel_-?[0-9]+\\.dat \\(deleted\\)");

TEST(BodyCapture, BodyGoesToMemoryAndToAFileThatTheHandlerReads) {
    FilterSite site(probe_site());
    std::string body;
    for (int i = 0; body.size() < 20000; ++i) {
        body += static_cast<char>('a' + i % 26);
    }
    body.resize(20000);
    Report report;
    for (int attempt = 0; attempt < 5 && report.values.count("first") == 0; ++attempt) {
        Reply reply = site.send(post("/echo", body));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, body);
        report = read_report();
    }
    // The probe draws the first name as the capture does, so its entries at
    // that name below meet the capture's first try.
    ASSERT_EQ(report.values.count("first"), 1u) << "every capture crossed a second";
    EXPECT_EQ(report.values["input_name"],
              "/etc/vrel/tmp/" + report.values["first"] + " (deleted)");
    EXPECT_EQ(report.values["result"], "0");
    EXPECT_EQ(report.values["length"], "20000");
    EXPECT_EQ(report.values["terminated"], "yes");
    EXPECT_EQ(read_whole("/etc/vrel/probe/copy"), body);
    EXPECT_TRUE(std::regex_match(report.values["input_name"], removed_input))
        << report.values["input_name"];
    EXPECT_EQ(report.values["input"], "file 20002 600 0");
    EXPECT_TRUE(report.entries.empty()) << "tmp/ is empty while the request goes on";
    EXPECT_EQ(report.values["c_random"], "kept") << "the C library's generator is the process's";
    EXPECT_TRUE(site.temporary_files_become({}));
}

// A body cut short is not the body: nothing is handed on, and the request
// fails as for a body that cannot be read.
TEST(BodyCapture, ClientThatClosesEarlyGetsNoCapture) {
    FilterSite site(probe_site());
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x')));
    http.shutdown_send();
    std::optional<veldgard::test::HttpResponse> response = http.read_response();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_TRUE(http.closed_by_server());

    Report report = read_report();
    EXPECT_EQ(report.values["result"], "1");
    EXPECT_EQ(report.values["body"], "null");
    EXPECT_EQ(report.values["input"].rfind("file", 0), std::string::npos) << report.values["input"];
    EXPECT_TRUE(report.entries.empty());
    EXPECT_TRUE(site.open_temporary_files_become(0));
}

// Once the capture has handed the file back, a child that dies with the
// request leaves no body on disk.
TEST(BodyCapture, ChildKilledAfterTheCaptureLeavesNoFile) {
    FilterSite site(probe_site());
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send(post("/echo", "password=secret", "X-Hold: 1\r\n")));
    Report report = wait_for_report();
    ASSERT_EQ(report.values.count("pid"), 1u);
    EXPECT_EQ(report.values["result"], "0");
    EXPECT_EQ(kill(static_cast<pid_t>(std::stol(report.values["pid"])), SIGKILL), 0);
    EXPECT_TRUE(http.closed_by_server());
    EXPECT_TRUE(site.temporary_files_become({}));
}

TEST(BodyCapture, NoBodyMakesNoFile) {
    struct Row {
        const char *name;
        std::string request;
        const char *result;
    };
    const std::vector<Row> rows = {
        {"Content-Length 0", post("/echo", ""), "0"},
        {"chunked",
         "POST /echo HTTP/1.1\r\nHost: filter.test\r\nConnection: close\r\n"
         "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "1"},
    };
    FilterSite site(probe_site());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        site.send(row.request);
        Report report = read_report();
        EXPECT_EQ(report.values["result"], row.result);
        EXPECT_EQ(report.values["body"], "null");
        EXPECT_TRUE(report.entries.empty());
    }
}

// The probe puts the entry at the first name the capture draws; the capture
// must leave it as it is and use a name of its own. A request that crosses
// a second boundary draws from another seed and is tried again.
TEST(BodyCapture, EntryAtTheFirstCandidateStaysUntouched) {
    struct Row {
        const char *kind;
        const char *entry;  // the premade entry's type, size and mode
    };
    const std::vector<Row> rows = {
        {"file", "file 8 "},
        {"link", "link "},
    };
    FilterSite site(probe_site());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.kind);
        Report report;
        for (int attempt = 0; attempt < 5 && report.values.count("first") == 0; ++attempt) {
            site.clear_temporary_files();
            site.send(post("/echo", "abc", std::string("X-Premade: ") + row.kind + "\r\n"));
            report = read_report();
        }
        ASSERT_EQ(report.values.count("first"), 1u);
        const std::string first = report.values["first"];
        EXPECT_EQ(report.values["result"], "0");
        ASSERT_EQ(report.entries.count(first), 1u);
        EXPECT_EQ(report.entries[first].rfind(row.entry, 0), 0u) << report.entries[first];
        EXPECT_EQ(report.entries.size(), 1u) << "the capture's own file is gone already";
        EXPECT_TRUE(std::regex_match(report.values["input_name"], removed_input))
            << report.values["input_name"];

        EXPECT_TRUE(site.temporary_files_become({first}));
        if (std::string(row.kind) == "file") {
            EXPECT_EQ(read_whole("/etc/vrel/tmp/" + first), "premade\n");
        }
    }
}

// The filter itself, on each server.
class BodyCaptureOnEachServer : public EachServer {};
INSTANTIATE_FOR_EACH_SERVER(BodyCaptureOnEachServer);

// The body's file has no name from its first byte on: a child killed while
// the body still arrives leaves nothing in tmp/.
TEST_P(BodyCaptureOnEachServer, ChildKilledWhileTheBodyArrivesLeavesNoFile) {
    FilterSite site(this->options(body_words));
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x')));
    std::optional<pid_t> child = site.temporary_file_holder();
    ASSERT_TRUE(child.has_value()) << "the capture has its file open";
    const std::vector<OpenTemporaryFile> open = site.open_temporary_files();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(std::regex_match(open[0].target, removed_input)) << open[0].target;
    EXPECT_TRUE(site.temporary_files().empty()) << "no name while the body arrives";

    EXPECT_EQ(kill(*child, SIGKILL), 0);
    EXPECT_TRUE(http.closed_by_server());
    EXPECT_TRUE(site.open_temporary_files_become(0));
    EXPECT_TRUE(site.temporary_files().empty());
}

TEST_P(BodyCaptureOnEachServer, StalledClientIsEndedByTheTimeOutWithNothingLeft) {
    SiteOptions options = this->options(body_words);
    options.httpd_conf = "Timeout 2\n";
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'x')));
    ASSERT_TRUE(site.open_temporary_files_become(1));
    http.read_until_closed(std::chrono::milliseconds(20000));
    EXPECT_TRUE(site.open_temporary_files_become(0));
    EXPECT_TRUE(site.temporary_files().empty());
    EXPECT_TRUE(site.log_lines().empty());
}

// The capture refuses rather than pass a body on uninspected. A file that
// cannot be made or written is the administrator's to mend, and the
// server's error log says why, once for each body.
TEST_P(BodyCaptureOnEachServer, FailedCaptureStopsTheRequest) {
    struct Row {
        const char *name;
        TemporaryDirectory tmp;
        std::string request;
        const char *error_line;  // in the server's error log, or null
    };
    const std::vector<Row> rows = {
        {"no tmp directory", TemporaryDirectory::missing, post("/echo", "abc"),
         "mod_vrel: cannot make the request body's file in /etc/vrel/tmp: No such file or "
         "directory"},
        {"full tmp directory", TemporaryDirectory::full, post("/echo", std::string(20000, 'f')),
         "mod_vrel: cannot write the request body's file in /etc/vrel/tmp: No space left on "
         "device"},
        {"length beyond 32 bits", TemporaryDirectory::normal,
         "POST /echo HTTP/1.0\r\nContent-Length: 4294967296\r\n\r\nabc", nullptr},
        {"length without room for the NUL", TemporaryDirectory::normal,
         "POST /echo HTTP/1.0\r\nContent-Length: 2147483647\r\n\r\nabc", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SiteOptions options = this->options(body_words);
        options.temporary_directory = row.tmp;
        FilterSite site(options);
        // The real server's error log goes on from site to site.
        const size_t earlier = site.error_log_lines("mod_vrel: ").size();
        Reply reply = site.send(row.request);
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.body.find("abc"), std::string::npos);
        EXPECT_TRUE(site.temporary_files_become({}));
        EXPECT_TRUE(site.log_lines().empty());
        std::vector<std::string> errors = site.error_log_lines("mod_vrel: ");
        errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(earlier));
        if (row.error_line == nullptr) {
            EXPECT_TRUE(errors.empty()) << errors.front();
            continue;
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(row.error_line), std::string::npos) << errors[0];
    }
}

// The body's file is made under the mask 066, but the server's processes
// keep their own: a child that captured a body forks its scripts, and
// makes its files, as it did before.
TEST_P(BodyCaptureOnEachServer, CaptureLeavesTheFileCreationMaskAsItWas) {
    FilterSite site(this->options(body_words));
    const std::vector<mode_t> before = site.server_umasks();
    ASSERT_FALSE(before.empty());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(site.send(post("/echo", "a=clean")).status, 200);
    }
    const std::vector<mode_t> after = site.server_umasks();
    ASSERT_FALSE(after.empty());
    for (mode_t mask : after) {
        EXPECT_EQ(mask, before[0]);
    }
}

// The resident memory of a process in KiB, from /proc; -1 when unknown.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A body that announces 2 GiB and sends one byte costs its child what came,
// not what was announced. Longurl is off here, so the body is read.
TEST_P(BodyCaptureOnEachServer, MemoryGrowsWithWhatArrivesNotWithTheAnnouncement) {
    FilterSite site(this->options(body_words));
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send("POST /echo HTTP/1.0\r\nContent-Length: 2147483000\r\n\r\nx"));
    std::optional<pid_t> child = site.temporary_file_holder();
    ASSERT_TRUE(child.has_value());
    long kib = resident_kib(*child);
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 64 * 1024) << "the child holds " << kib << " KiB";
}

// Twenty bodies under way, each 100 of 1000 bytes in, when the server stops
// or restarts: the children end their requests and their files, none of
// which ever had a name for long.
TEST_P(BodyCaptureOnEachServer, StopAndRestartLeaveNoBodyOnDisk) {
    for (bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restart" : "stop");
        SiteOptions options = this->options(body_words);
        options.httpd_conf = "StartServers 20\nMaxClients 20";
        FilterSite site(options);
        std::vector<veldgard::test::HttpConnection> clients(20);
        for (veldgard::test::HttpConnection &http : clients) {
            ASSERT_TRUE(http.connect(8080));
            ASSERT_TRUE(http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" +
                                  std::string(100, 'x')));
        }
        ASSERT_TRUE(site.open_temporary_files_become(clients.size()));
        EXPECT_TRUE(site.temporary_files().empty());
        if (restart) {
            ASSERT_TRUE(site.restart());
        } else {
            ASSERT_TRUE(site.stop());
        }
        EXPECT_TRUE(site.open_temporary_files_become(0));
        EXPECT_TRUE(site.temporary_files().empty());
    }
}

}  // namespace
}  // namespace filter_test
