// The capture of request bodies, seen from a test module that calls it in
// its fixups hook, and through the filter module itself.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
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

const std::regex temporary_name("vrel_-?[0-9]+\\.dat");
// The handler's input: a file of tmp/ whose name is already gone.
const std::regex removed_input("/etc/vrel/tmp/vrel_-?[0-9]+\\.dat \\(deleted\\)");

TEST(BodyCapture, BodyGoesToMemoryAndToAFileThatTheHandlerReads) {
    FilterSite site(probe_site());
    std::string body;
    for (int i = 0; body.size() < 20000; ++i) {
        body += static_cast<char>('a' + i % 26);
    }
    body.resize(20000);
    Reply reply = site.send(post("/echo", body));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, body);

    Report report = read_report();
    EXPECT_EQ(report.values["result"], "0");
    EXPECT_EQ(report.values["length"], "20000");
    EXPECT_EQ(report.values["terminated"], "yes");
    EXPECT_EQ(read_whole("/etc/vrel/probe/copy"), body);
    EXPECT_TRUE(std::regex_match(report.values["input_name"], removed_input))
        << report.values["input_name"];
    EXPECT_EQ(report.values["input"], "file 20002 600 0");
    EXPECT_TRUE(report.entries.empty()) << "tmp/ is empty while the request goes on";
    EXPECT_TRUE(site.temporary_files_become({}));
}

TEST(BodyCapture, ClientThatClosesEarlyLeavesWhatArrived) {
    FilterSite site(probe_site());
    std::string head = "POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n";
    site.send_and_close(head + std::string(100, 'x'));

    Report report = read_report();
    EXPECT_EQ(report.values["result"], "0");
    EXPECT_EQ(report.values["length"], "100");
    EXPECT_EQ(read_whole("/etc/vrel/probe/copy"), std::string(100, 'x'));
    EXPECT_EQ(report.values["input"], "file 102 600 0");
    EXPECT_TRUE(report.entries.empty());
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

TEST(BodyCapture, StalledClientIsEndedByTheTimeOutAndItsFileRemoved) {
    SiteOptions options;
    options.vrel_conf = body_words;
    options.httpd_conf = "Timeout 2\n";
    FilterSite site(options);
    std::vector<std::string> seen = site.send_and_stall(
        "POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'x'));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::regex_match(seen[0], temporary_name)) << seen[0];
    EXPECT_TRUE(site.temporary_files_become({}));
    EXPECT_TRUE(site.log_lines().empty());
}

// The capture refuses rather than pass a body on uninspected.
TEST(BodyCapture, FailedCaptureStopsTheRequest) {
    struct Row {
        const char *name;
        TemporaryDirectory tmp;
        std::string request;
    };
    const std::vector<Row> rows = {
        {"no tmp directory", TemporaryDirectory::missing, post("/echo", "abc")},
        {"full tmp directory", TemporaryDirectory::full, post("/echo", std::string(20000, 'f'))},
        {"length beyond 32 bits", TemporaryDirectory::normal,
         "POST /echo HTTP/1.0\r\nContent-Length: 4294967296\r\n\r\nabc"},
        {"length without room for the NUL", TemporaryDirectory::normal,
         "POST /echo HTTP/1.0\r\nContent-Length: 2147483647\r\n\r\nabc"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SiteOptions options;
        options.vrel_conf = body_words;
        options.temporary_directory = row.tmp;
        FilterSite site(options);
        Reply reply = site.send(row.request);
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(reply.body.find("abc"), std::string::npos);
        EXPECT_TRUE(site.temporary_files_become({}));
        EXPECT_TRUE(site.log_lines().empty());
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

// Whether tmp/ comes to hold one file of that size within a few seconds.
bool temporary_file_grows_to(const FilterSite &site, long long size) {
    for (int i = 0; i < 100; ++i) {
        std::vector<std::string> names = site.temporary_files();
        struct stat status;
        if (names.size() == 1 && stat(("/etc/vrel/tmp/" + names[0]).c_str(), &status) == 0 &&
            status.st_size == size) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

// A body that announces 2 GiB and sends one byte costs its child what came,
// not what was announced. Longurl is off here, so the body is read.
TEST(BodyCapture, MemoryGrowsWithWhatArrivesNotWithTheAnnouncement) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send("POST /echo HTTP/1.0\r\nContent-Length: 2147483000\r\n\r\nx"));
    ASSERT_TRUE(temporary_file_grows_to(site, 1));
    pid_t child = site.temporary_file_holder();
    ASSERT_GT(child, 0);
    long kib = resident_kib(child);
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 64 * 1024) << "the child holds " << kib << " KiB";
}

// Twenty bodies under way, each 100 of 1000 bytes in, when the server stops
// or restarts: the children end their requests and run their pools'
// clean-ups, so no body stays on disk.
TEST(BodyCapture, StopAndRestartLeaveNoBodyOnDisk) {
    for (bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restart" : "stop");
        SiteOptions options;
        options.vrel_conf = body_words;
        options.httpd_conf = "StartServers 20\nMaxClients 20";
        FilterSite site(options);
        std::vector<veldgard::test::HttpConnection> clients(20);
        for (veldgard::test::HttpConnection &http : clients) {
            ASSERT_TRUE(http.connect(8080));
            ASSERT_TRUE(http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" +
                                  std::string(100, 'x')));
        }
        for (int i = 0; i < 100 && site.temporary_files().size() < clients.size(); ++i) {
            usleep(50000);
        }
        ASSERT_EQ(site.temporary_files().size(), clients.size());
        if (restart) {
            ASSERT_TRUE(site.restart());
        } else {
            ASSERT_TRUE(site.stop());
        }
        EXPECT_TRUE(site.temporary_files_become({}));
    }
}

// A POST limit of 1 MiB: no body beyond 3 MiB and two bytes could pass it
// once decoded.
const char post_limit[] =
    "<CHECK Longurl>\nEnabled 1\nMaxSizeUrl 1024\nMaxSizeGet 2048\n"
    "MaxSizePost 1048576\n</CHECK>\n";

// Such a body is refused before a byte of it is read or stored, and the
// connection closes after the answer rather than read the rest to drop it.
TEST(BodyCapture, BodyTooLongToPassIsRefusedUnread) {
    SiteOptions options;
    options.vrel_conf = post_limit;
    FilterSite site(options);
    struct stat before;
    ASSERT_EQ(stat("/etc/vrel/tmp", &before), 0);

    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send(
        "POST /echo HTTP/1.1\r\nHost: filter.test\r\nContent-Length: 2147483000\r\n\r\nx"));
    std::optional<veldgard::test::HttpResponse> response = http.read_response();
    ASSERT_TRUE(response.has_value()) << "answered without waiting for the body";
    EXPECT_EQ(response->status, 403);
    ASSERT_NE(response->header("Connection"), nullptr);
    EXPECT_EQ(*response->header("Connection"), "close");
    EXPECT_NE(response->body.find("<TITlE>ERROR: Request too long</TiTLE>"), std::string::npos);
    EXPECT_TRUE(http.closed_by_server());

    std::vector<std::string> log = site.log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(without_time_stamp(log[0]), "ERROR: Request too long from 127.0.0.1");
    struct stat after;
    ASSERT_EQ(stat("/etc/vrel/tmp", &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "no file was made in tmp/";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "no file was made in tmp/";
}

const std::string kept_alive_post =
    "POST /echo HTTP/1.1\r\nHost: filter.test\r\nContent-Length: 3\r\n\r\nxyz";
const std::string kept_alive_get = "GET /echo?next HTTP/1.1\r\nHost: filter.test\r\n\r\n";

// After a capture the connection's input is the body's file, so the answer
// closes the connection: a request behind the body is never read from it.
TEST(BodyCapture, ConnectionOfACapturedBodyClosesAfterItsAnswer) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send(kept_alive_post + kept_alive_get));
    std::optional<veldgard::test::HttpResponse> response = http.read_response();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "xyz");
    ASSERT_NE(response->header("Connection"), nullptr);
    EXPECT_EQ(*response->header("Connection"), "close");
    EXPECT_TRUE(http.closed_by_server()) << "nothing answers the request behind the body";

    Reply next = site.send(get("/echo?next"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.header("X-Echo-Args"), "next");
}

TEST(BodyCapture, ConnectionWithoutBodiesStaysOpen) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(http.send(kept_alive_get));
        std::optional<veldgard::test::HttpResponse> response = http.read_response();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        ASSERT_NE(response->header("Connection"), nullptr);
        EXPECT_EQ(*response->header("Connection"), "Keep-Alive");
    }
}

}  // namespace
}  // namespace filter_test
