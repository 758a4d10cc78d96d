// The capture of request bodies, seen from a test module that calls it in
// its fixups hook, and through the filter module itself.

#include <gtest/gtest.h>

#include <dirent.h>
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

std::vector<std::string> entries_of(const std::string &dir) {
    std::vector<std::string> names;
    DIR *entries = opendir(dir.c_str());
    if (entries == nullptr) {
        return names;
    }
    while (dirent *entry = readdir(entries)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(entries);
    return names;
}

// A descriptor that some process holds on a file of tmp/, named or not.
struct OpenTemporaryFile {
    pid_t pid;
    std::string descriptor;  // /proc/PID/fd/N
    std::string target;      // the file as the system names it
};

std::vector<OpenTemporaryFile> open_temporary_files() {
    std::vector<OpenTemporaryFile> found;
    for (const std::string &pid : entries_of("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string fds = "/proc/" + pid + "/fd/";
        for (const std::string &fd : entries_of(fds)) {
            char target[512] = {};
            if (readlink((fds + fd).c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind("/etc/vrel/tmp/", 0) == 0) {
                found.push_back({static_cast<pid_t>(std::stol(pid)), fds + fd, target});
            }
        }
    }
    return found;
}

// Whether, within a few seconds, exactly count descriptors come to be open
// on files of tmp/.
bool open_temporary_files_become(size_t count) {
    for (int i = 0; i < 100; ++i) {
        if (open_temporary_files().size() == count) {
            return true;
        }
        usleep(50000);
    }
    return open_temporary_files().size() == count;
}

// The process whose one open file of tmp/ comes to hold size bytes within a
// few seconds, or none.
std::optional<pid_t> holder_of_a_file_of_size(long long size) {
    for (int i = 0; i < 100; ++i) {
        std::vector<OpenTemporaryFile> open = open_temporary_files();
        struct stat status;
        if (open.size() == 1 && stat(open[0].descriptor.c_str(), &status) == 0 &&
            status.st_size == size) {
            return open[0].pid;
        }
        usleep(50000);
    }
    return std::nullopt;
}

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
    EXPECT_TRUE(open_temporary_files_become(0));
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

// The body's file has no name from its first byte on: a child killed while
// the body still arrives leaves nothing in tmp/.
TEST(BodyCapture, ChildKilledWhileTheBodyArrivesLeavesNoFile) {
    FilterSite site(probe_site());
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x')));
    std::optional<pid_t> child = holder_of_a_file_of_size(100);
    ASSERT_TRUE(child.has_value()) << "the part that came is in the file";
    const std::vector<OpenTemporaryFile> open = open_temporary_files();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_TRUE(std::regex_match(open[0].target, removed_input)) << open[0].target;
    EXPECT_TRUE(site.temporary_files().empty()) << "no name while the body arrives";

    EXPECT_EQ(kill(*child, SIGKILL), 0);
    EXPECT_TRUE(http.closed_by_server());
    EXPECT_TRUE(open_temporary_files_become(0));
    EXPECT_TRUE(site.temporary_files().empty());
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

TEST(BodyCapture, StalledClientIsEndedByTheTimeOutWithNothingLeft) {
    SiteOptions options;
    options.vrel_conf = body_words;
    options.httpd_conf = "Timeout 2\n";
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'x')));
    ASSERT_TRUE(open_temporary_files_become(1));
    http.read_until_closed(std::chrono::milliseconds(20000));
    EXPECT_TRUE(open_temporary_files_become(0));
    EXPECT_TRUE(site.temporary_files().empty());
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

// A body that announces 2 GiB and sends one byte costs its child what came,
// not what was announced. Longurl is off here, so the body is read.
TEST(BodyCapture, MemoryGrowsWithWhatArrivesNotWithTheAnnouncement) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(http.send("POST /echo HTTP/1.0\r\nContent-Length: 2147483000\r\n\r\nx"));
    std::optional<pid_t> child = holder_of_a_file_of_size(1);
    ASSERT_TRUE(child.has_value());
    long kib = resident_kib(*child);
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 64 * 1024) << "the child holds " << kib << " KiB";
}

// Twenty bodies under way, each 100 of 1000 bytes in, when the server stops
// or restarts: the children end their requests and their files, none of
// which ever had a name for long.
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
        ASSERT_TRUE(open_temporary_files_become(clients.size()));
        EXPECT_TRUE(site.temporary_files().empty());
        if (restart) {
            ASSERT_TRUE(site.restart());
        } else {
            ASSERT_TRUE(site.stop());
        }
        EXPECT_TRUE(open_temporary_files_become(0));
        EXPECT_TRUE(site.temporary_files().empty());
    }
}

std::string post_11(const std::string &target, const std::string &body,
                    const std::string &headers = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: filter.test\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get_11(const std::string &target) {
    return "GET " + target + " HTTP/1.1\r\nHost: filter.test\r\n\r\n";
}

std::string form_of_size(size_t size) {
    return "a=" + std::string(size - 2, 'q');
}

// A POST limit of 1 MiB: no body beyond 3 MiB and two bytes could pass it
// once decoded.
const char post_limit[] =
    "<CHECK Longurl>\nEnabled 1\nMaxSizeUrl 1024\nMaxSizeGet 2048\n"
    "MaxSizePost 1048576\n</CHECK>\n";

// Such a body is refused before a byte of it is read or stored, and the
// connection closes after the answer rather than read the rest to drop it:
// no byte of the body is ever read as a request.
TEST(BodyCapture, BodyTooLongToPassIsRefusedUnread) {
    SiteOptions options;
    options.vrel_conf = post_limit;
    FilterSite site(options);
    struct stat before;
    ASSERT_EQ(stat("/etc/vrel/tmp", &before), 0);

    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.1\r\nHost: filter.test\r\nContent-Length: 2147483000\r\n\r\n" +
                  get_11("/echo?smuggled=2")));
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

// What a client sees of one answer on a kept-alive connection: the body only
// of a 200 (the others are the server's own pages).
struct Answer {
    int status;
    std::string body;
    std::string args;  // X-Echo-Args, the query string that the echo handler saw
    std::string connection;
    bool operator==(const Answer &other) const {
        return status == other.status && body == other.body && args == other.args &&
               connection == other.connection;
    }
};

std::ostream &operator<<(std::ostream &out, const Answer &answer) {
    return out << "{" << answer.status << " \"" << answer.body.substr(0, 40) << "\" \""
               << answer.args << "\" " << answer.connection << "}";
}

std::string header_or_empty(const veldgard::test::HttpResponse &response, const char *name) {
    const std::string *value = response.header(name);
    return value != nullptr ? *value : "";
}

// The first count answers to the bytes, sent in one write; a missing answer
// is status 0.
std::vector<Answer> answers_to(const std::string &bytes, size_t count) {
    std::vector<Answer> answers;
    veldgard::test::HttpConnection http;
    if (!http.connect(8080) || !http.send(bytes)) {
        return answers;
    }
    for (size_t i = 0; i < count; ++i) {
        std::optional<veldgard::test::HttpResponse> response = http.read_response();
        if (!response) {
            answers.push_back({0, "", "", ""});
            continue;
        }
        answers.push_back({response->status, response->status == 200 ? response->body : "",
                           header_or_empty(*response, "X-Echo-Args"),
                           header_or_empty(*response, "Connection")});
    }
    return answers;
}

const std::string three_gets = get_11("/echo?n=1") + get_11("/echo?n=2") + get_11("/echo?n=3");
const std::string smuggled =
    "JUNK123GET /index.html?smuggled=1 HTTP/1.1\r\nHost: filter.test\r\n\r\n";
const char kept[] = "Keep-Alive";

struct PipelineCase {
    const char *name;
    std::string bytes;
    std::vector<Answer> answers;
};

// The connection goes on after a captured body as it does without the
// module: the bytes after the body are the next request, and requests
// pipelined behind it are answered in order.
TEST(BodyCapture, ConnectionGoesOnAfterTheBodyAsWithoutTheModule) {
    std::vector<PipelineCase> cases;
    for (size_t size : {3, 100, 5000, 20000}) {
        cases.push_back({"three GETs behind the body",
                         post_11("/echo", form_of_size(size)) + three_gets,
                         {{200, form_of_size(size), "", kept},
                          {200, "", "n=1", kept},
                          {200, "", "n=2", kept},
                          {200, "", "n=3", kept}}});
    }
    cases.push_back({"junk after the body of an error answer",
                     post_11("/index.html", "a=clean") + smuggled,
                     {{405, "", "", kept}, {405, "", "", kept}}});
    cases.push_back({"HTTP/1.0 keep-alive",
                     post("/echo", "a=clean", "Connection: keep-alive\r\n") +
                         get("/echo?n=1", "Connection: keep-alive\r\n"),
                     {{200, "a=clean", "", kept}, {200, "", "n=1", kept}}});

    for (bool module_on : {false, true}) {
        SCOPED_TRACE(module_on ? "module on" : "module off");
        SiteOptions options;
        options.vrel_conf = body_words;
        // The module reads only root's vrel.conf of mode 0400; otherwise it stays off.
        options.vrel_conf_mode = module_on ? 0400 : 0644;
        FilterSite site(options);
        for (const PipelineCase &c : cases) {
            SCOPED_TRACE(c.name + std::string(", ") + std::to_string(c.bytes.size()) + " bytes");
            EXPECT_EQ(answers_to(c.bytes, c.answers.size()), c.answers);
        }
        EXPECT_TRUE(site.temporary_files_become({}));
    }
}

// A body that the module stops is read whole as well: its 403 leaves the
// connection to the server, and the request behind the body is answered.
TEST(BodyCapture, ConnectionGoesOnAfterAStoppedBody) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    const std::vector<Answer> answers = {{403, "", "", kept}, {200, "", "n=1", kept}};
    EXPECT_EQ(answers_to(post_11("/echo", "x=abc") + get_11("/echo?n=1"), 2), answers);
    std::vector<std::string> log = site.log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(without_time_stamp(log[0]), "ERROR: Forbidden word found in request from 127.0.0.1");
}

// The interim answer goes out once, when the module reads the body; the
// handler's own reading asks for none.
TEST(BodyCapture, ClientThatExpectsContinueGetsItOnce) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    ASSERT_TRUE(
        http.send("POST /echo HTTP/1.1\r\nHost: filter.test\r\nExpect: 100-continue\r\n"
                  "Content-Length: 7\r\n\r\n"));
    std::optional<veldgard::test::HttpResponse> interim = http.read_response();
    ASSERT_TRUE(interim.has_value());
    EXPECT_EQ(interim->status_line, "HTTP/1.1 100 Continue");
    ASSERT_TRUE(http.send("a=clean" + get_11("/echo?n=1")));
    for (const char *echoed : {"a=clean", ""}) {
        std::optional<veldgard::test::HttpResponse> response = http.read_response();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, echoed);
    }
}

TEST(BodyCapture, ConnectionWithoutBodiesStaysOpen) {
    SiteOptions options;
    options.vrel_conf = body_words;
    FilterSite site(options);
    veldgard::test::HttpConnection http;
    ASSERT_TRUE(http.connect(8080));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(http.send(get_11("/echo?next")));
        std::optional<veldgard::test::HttpResponse> response = http.read_response();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        ASSERT_NE(response->header("Connection"), nullptr);
        EXPECT_EQ(*response->header("Connection"), "Keep-Alive");
    }
}

}  // namespace
}  // namespace filter_test
