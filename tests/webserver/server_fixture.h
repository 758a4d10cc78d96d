// A stand-in server with the probe module on 127.0.0.1:8080, for one test.
#ifndef VELDGARD_TESTS_WEBSERVER_SERVER_FIXTURE_H
#define VELDGARD_TESTS_WEBSERVER_SERVER_FIXTURE_H

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "http_test.h"

namespace veldgard::test {

constexpr int port = 8080;

// The configuration every test starts from; extra lines follow it.
inline std::string base_config(const std::string &extra = "") {
    return std::string(
               "Port 8080\n"
               "ServerName probe.test\n"
               "EchoHandler /echo\n"
               "Timeout 2\n"
               "StartServers 3\n"
               "LoadModule probe_module ") +
           PROBE_MODULE_PATH + "\n" + extra;
}

class ServerTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setenv("VELDGARD_PROBE_DIR", root.path().c_str(), 1);
        root.write_file("htdocs/index.html", "<p>index</p>\n");
    }

    // Starts the server with base_config(extra); the test fails if it does
    // not come up.
    void start(const std::string &extra = "") {
        root.write_config(base_config(extra));
        ASSERT_TRUE(httpd.start(root, port)) << httpd.failure();
    }

    ServerRoot root;
    Httpd httpd;
};

// Sends request on a connection of its own and reads one response; an
// empty response (status 0) when none came.
inline HttpResponse exchange(const std::string &request) {
    return http_request(request, port).value_or(HttpResponse{});
}

}  // namespace veldgard::test

#endif
