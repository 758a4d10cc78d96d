#include "server_tree.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace server_tree {

namespace fs = std::filesystem;

void adopt_orphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void reap_orphans() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void install() {
    auto result =
        veldgard::test::run_command(VELDGARD_INSTALL_TREE, {veldgard::test::httpd_path()});
    if (result.exit_status != 0) {
        throw std::runtime_error("install-tree failed: " + result.output);
    }
}

void install_fresh() {
    // Only the entries under kRoot are removed, so kRoot itself keeps existing while install()
    // fills it again.
    for (const auto &entry : fs::directory_iterator(kRoot)) fs::remove_all(entry.path());
    install();
}

CommandResult apxs(const std::vector<std::string> &args) {
    return veldgard::test::run_command(kApxs, args);
}

CommandResult apachectl(const std::string &command) {
    std::vector<std::string> args;
    std::istringstream words(command);
    // The command is split on whitespace with no quoting, so "" gives no arguments, "-k start"
    // gives two, and "start stop" gives two.
    for (std::string word; words >> word;) args.push_back(word);
    return veldgard::test::run_command(kApachectl, args);
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // A stream that failed to open also fails the flush, so a missing directory throws here
    // instead of leaving the file unwritten without notice.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename());
    }
    // directory_iterator yields names in no defined order, so they are sorted before tests compare
    // them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string server_header() {
    auto response = veldgard::test::http_request("GET / HTTP/1.0\r\n\r\n");
    // A failed request and a response without a Server header both end up as "", which callers
    // read as nothing answering.
    const std::string *server = response ? response->header("Server") : nullptr;
    return server != nullptr ? *server : "";
}

void InstalledTree::SetUpTestSuite() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// stop runs whatever the test left behind, and its failure on an already stopped server is
// ignored. The WNOHANG loop collects every exited child without blocking and ends once none is
// waiting.
void InstalledTree::TearDown() {
    apachectl("stop");
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace server_tree
