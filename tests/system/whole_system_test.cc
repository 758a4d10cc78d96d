// The whole system as an administrator meets it: the distribution directory
// installed with the installer's defaults into the stand-in Apache, and
// requests filtered over HTTP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "installation.h"

namespace {

using namespace std::chrono_literals;
using namespace testing_installation;

const char apachectl[] = "/usr/local/apache/bin/apachectl";
const char traversal[] = "/index.html?file=../../notes.txt";

struct http_answer {
    int status = 0;  // 0: no answer
    std::string body;
};

// One HTTP/1.0 GET to the server on 127.0.0.1:8080.
http_answer http_get(const std::string &target) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(8080);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    http_answer answer;
    if (connect(sock, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0) {
        std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply;
        char chunk[4096];
        ssize_t length;
        while ((length = recv(sock, chunk, sizeof chunk, 0)) > 0) {
            reply.append(chunk, static_cast<std::size_t>(length));
        }
        std::sscanf(reply.c_str(), "HTTP/%*d.%*d %d", &answer.status);
        std::size_t body = reply.find("\r\n\r\n");
        answer.body = body == std::string::npos ? "" : reply.substr(body + 4);
    }
    close(sock);
    return answer;
}

bool server_answers() {
    for (int tries = 0; tries < 100; ++tries) {
        if (http_get("/").status != 0) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The log lines that came after the first `known` ones.
std::vector<std::string> log_lines_after(std::size_t known) {
    std::vector<std::string> lines;
    std::string log = read_file("/etc/vrel/vrel.log");
    for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
        end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end;
        lines.push_back(log.substr(start, end - start));
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(known, lines.size())));
    return lines;
}

std::size_t log_line_count() {
    return log_lines_after(0).size();
}

// Stops the web server however the test ends: nothing may outlive it.
struct running_server {
    ~running_server() { std::system((std::string(apachectl) + " stop >/dev/null 2>&1").c_str()); }
};

TEST(WholeSystem, InstalledFromTheDistributionItFiltersRequests) {
    require_sandbox();
    remove_installation();
    ASSERT_TRUE(install_server_tree());
    std::string output;
    ASSERT_EQ(install_with_defaults(output), 0) << output;

    running_server server;
    ASSERT_EQ(std::system((std::string(apachectl) + " start").c_str()), 0);
    ASSERT_TRUE(server_answers());

    std::size_t known = log_line_count();
    http_answer plain = http_get("/index.html");
    EXPECT_EQ(plain.status, 200) << "a plain page passes";
    http_answer stopped = http_get(traversal);
    EXPECT_EQ(stopped.status, 403) << "a traversal is stopped";
    EXPECT_NE(stopped.body.find("<HEaD><TITlE>ERROR: Directory Traversal Request</TiTLE></HEAD>\n"),
              std::string::npos)
        << stopped.body;
    EXPECT_NE(stopped.body.find("Site secured by <B>Veldgard -- VREL/2.00</B>\n"),
              std::string::npos)
        << stopped.body;
    std::vector<std::string> logged = log_lines_after(known);
    ASSERT_EQ(logged.size(), 1u) << "one log line for the stopped request";
    EXPECT_TRUE(std::regex_match(
        logged[0], std::regex(R"(\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\] )"
                              R"(ERROR: Directory Traversal Request from 127\.0\.0\.1)")))
        << logged[0];
}

}  // namespace
