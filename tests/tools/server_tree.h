// The installed server tree under /usr/local/apache, as the tools' tests
// meet it: installing it afresh, running its tools, its files, and the
// server it runs.
#ifndef VELDGARD_TESTS_TOOLS_SERVER_TREE_H
#define VELDGARD_TESTS_TOOLS_SERVER_TREE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_test.h"

namespace server_tree {

inline const std::string kRoot = "/usr/local/apache";
inline const std::string kApxs = kRoot + "/bin/apxs";
inline const std::string kApachectl = kRoot + "/bin/apachectl";
inline const std::string kConf = kRoot + "/conf/httpd.conf";
inline const std::string kLibexec = kRoot + "/libexec";

using veldgard::test::CommandResult;

// Removes whatever is under kRoot and installs the tree again.
void install_fresh();
// Installs the tree again over what is there.
void install();

CommandResult apxs(const std::vector<std::string> &args);
CommandResult apachectl(const std::string &command);

using veldgard::test::read_file;
void write_file(const std::string &path, const std::string &text);
// The names in a directory, sorted.
std::vector<std::string> entries(const std::string &dir);

// The Server header of the answer to GET / from 127.0.0.1:8080, or "" when
// nothing answers.
std::string server_header();

// A test that begins with a freshly installed tree and ends with its server
// stopped and reaped. The test program adopts the servers that apachectl
// detaches, so that none lingers as a zombie once stopped.
class InstalledTree : public ::testing::Test {
   protected:
    static void SetUpTestSuite();
    void SetUp() override { install_fresh(); }
    void TearDown() override;
};

}  // namespace server_tree

#endif
