// The filter under load: twenty clients at once, each sending a few hundred
// requests of every kind the filter meets (passing and stopped GETs, some
// over keep-alive, passing and stopped form POSTs of 1 to 64 KiB to the echo
// handler). Afterwards every stop has left exactly one whole log line, every
// echoed body came back byte for byte, no body is left on disk, and the
// server's children are the same processes holding the same descriptors.
//
// VELDGARD_LOAD_REQUESTS sets the requests per client (the benchmark script
// bench/load runs the same with more).

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter_site.h"
#include "http_test.h"

namespace {

using filter_test::FilterSite;
using filter_test::SiteOptions;

constexpr int kClients = 20;
const char kPidFile[] = "/usr/local/apache/site/logs/httpd.pid";
const std::string kTraversal = std::string(filter_test::reason_texts[1]) + " from 127.0.0.1";
const std::string kForbiddenWord = std::string(filter_test::reason_texts[3]) + " from 127.0.0.1";

int requests_per_client() {
    const char *requests = std::getenv("VELDGARD_LOAD_REQUESTS");
    int n = requests == nullptr ? 0 : std::atoi(requests);
    return n > 0 ? n : 200;
}

// The server's children: pid and the number of descriptors each holds.
std::map<pid_t, size_t> children_of(pid_t parent) {
    std::map<pid_t, size_t> children;
    DIR *proc = opendir("/proc");
    while (dirent *entry = proc == nullptr ? nullptr : readdir(proc)) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::string stat = veldgard::test::read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t after_name = stat.rfind(')');
        if (after_name == std::string::npos ||
            std::atoi(stat.c_str() + after_name + 4) != parent) {  // ") S ppid"
            continue;
        }
        size_t descriptors = 0;
        DIR *fds = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
        while (dirent *fd = fds == nullptr ? nullptr : readdir(fds)) {
            descriptors += fd->d_name[0] != '.';
        }
        if (fds != nullptr) {
            closedir(fds);
        }
        children[pid] = descriptors;
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return children;
}

// A form body of lower-case words: it holds no junk run, no traversal and
// no forbidden word, so only what a test inserts can stop it.
std::string form_body(std::mt19937 &random, size_t size) {
    std::string body;
    std::uniform_int_distribution<int> letter('a', 'z');
    while (body.size() < size) {
        body +=
            body.size() % 12 == 0 ? (body.empty() ? 'f' : '&') : static_cast<char>(letter(random));
        if (body.size() % 12 == 6) {
            body += '=';
        }
    }
    body.resize(size);
    return body;
}

// What one client saw; the test compares it with the server's traces.
struct ClientTally {
    int stopped_gets = 0;
    int stopped_posts = 0;
    std::vector<std::string> faults;
};

class Client {
   public:
    Client(const FilterSite &site, int index)
        : site_(site), random_(static_cast<unsigned>(index) * 7919u + 1u) {}

    ClientTally run(int requests) {
        for (int sent = 0; sent < requests;) {
            switch (random_() % 4) {
                case 0:
                    sent += keep_alive_gets();
                    break;
                case 1:
                    expect(filter_test::get("/index.html?file=../../secret"), 403, "stopped GET");
                    ++tally_.stopped_gets;
                    ++sent;
                    break;
                case 2:
                    echo_post();
                    ++sent;
                    break;
                default:
                    stopped_post();
                    ++sent;
                    break;
            }
        }
        return tally_;
    }

   private:
    // One to five GETs over one keep-alive connection.
    int keep_alive_gets() {
        int count = 1 + static_cast<int>(random_() % 5);
        veldgard::test::HttpConnection http;
        if (!http.connect(8080)) {
            fault("keep-alive: no connection");
            return count;
        }
        for (int i = 0; i < count; ++i) {
            std::string request = "GET /index.html?page=" + std::to_string(i) +
                                  " HTTP/1.1\r\nHost: filter.test\r\n\r\n";
            auto response = http.send(request) ? http.read_response() : std::nullopt;
            if (!response || response->status != 200 || response->body != "<HTML>index</HTML>\n") {
                fault("keep-alive GET " + std::to_string(i) + " of " + std::to_string(count));
                return count;
            }
        }
        return count;
    }

    void echo_post() {
        std::string body = form_body(random_, 1 + random_() % 65536);
        filter_test::Reply reply = site_.send(filter_test::post("/echo", body));
        if (reply.status != 200 || reply.body != body) {
            fault("echo of " + std::to_string(body.size()) + " bytes: status " +
                  std::to_string(reply.status));
        }
    }

    void stopped_post() {
        std::string body = form_body(random_, 1 + random_() % 65536);
        body.insert(random_() % body.size(), "/etc/passwd");
        expect(filter_test::post("/echo", body), 403, "stopped POST");
        ++tally_.stopped_posts;
    }

    void expect(const std::string &request, int status, const std::string &what) {
        filter_test::Reply reply = site_.send(request);
        if (reply.status != status) {
            fault(what + ": status " + std::to_string(reply.status));
        }
    }

    void fault(const std::string &what) { tally_.faults.push_back(what); }

    const FilterSite &site_;
    std::mt19937 random_;
    ClientTally tally_;
};

std::string default_conf() {
    return veldgard::test::read_file(VELDGARD_DEFAULT_CONF);
}

TEST(LoadTest, TwentyClientsLeaveOneLogLinePerStopAndNothingBehind) {
    SiteOptions options;
    options.vrel_conf = default_conf();
    options.httpd_conf = "StartServers 8\nMaxClients 8\nTimeout 30";
    FilterSite site(options);
    pid_t parent = std::atoi(veldgard::test::read_file(kPidFile).c_str());
    ASSERT_GT(parent, 0);
    // All children up, and none still holding the connection by which the
    // start-up saw the port open.
    std::map<pid_t, size_t> children;
    std::map<pid_t, size_t> settled;
    for (int i = 0; i < 40 && (children.size() < 8 || children != settled); ++i) {
        settled = children;
        usleep(250000);
        children = children_of(parent);
    }
    ASSERT_EQ(children.size(), 8u);

    std::vector<ClientTally> tallies(kClients);
    std::vector<std::thread> clients;
    const int requests = requests_per_client();
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] { tallies[i] = Client(site, i).run(requests); });
    }
    for (std::thread &client : clients) {
        client.join();
    }

    int stopped_gets = 0;
    int stopped_posts = 0;
    for (int i = 0; i < kClients; ++i) {
        EXPECT_TRUE(tallies[i].faults.empty()) << "client " << i << ": " << tallies[i].faults.size()
                                               << " faults, first " << tallies[i].faults.front();
        stopped_gets += tallies[i].stopped_gets;
        stopped_posts += tallies[i].stopped_posts;
    }

    int traversal_lines = 0;
    int forbidden_word_lines = 0;
    std::vector<std::string> other_lines;
    for (const std::string &line : site.log_lines()) {
        std::string message = filter_test::without_time_stamp(line);
        if (message == kTraversal) {
            ++traversal_lines;
        } else if (message == kForbiddenWord) {
            ++forbidden_word_lines;
        } else {
            other_lines.push_back(line);
        }
    }
    EXPECT_EQ(traversal_lines, stopped_gets);
    EXPECT_EQ(forbidden_word_lines, stopped_posts);
    EXPECT_TRUE(other_lines.empty())
        << other_lines.size() << " other lines, first " << other_lines.front();
    EXPECT_TRUE(site.temporary_files_become({}));
    // A child may still be closing its last connection.
    std::map<pid_t, size_t> after;
    for (int i = 0; i < 100 && (after = children_of(parent)) != children; ++i) {
        usleep(50000);
    }
    EXPECT_EQ(after, children) << "children died or keep descriptors";
}

}  // namespace
