// The capture of request bodies, seen from a test module that calls it in
// its fixups hook, and through the filter module itself.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "filter_site.h"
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

const std::regex temporary_name("vrel_-?[0-9]+\\.dat");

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
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_TRUE(std::regex_match(report.entries.begin()->first, temporary_name))
        << report.entries.begin()->first;
    EXPECT_EQ(report.entries.begin()->second, "file 20002 600");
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
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries.begin()->second, "file 102 600");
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
        EXPECT_EQ(report.entries.size(), 2u);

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

}  // namespace
}  // namespace filter_test
