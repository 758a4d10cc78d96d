/*
 * Helpers for the installer tests that work on the host's fixed paths. require_sandbox reads
 * /proc/self/mounts and aborts unless /etc/vrel, /usr/local/apache and /usr/local/bin are each a
 * tmpfs mounted from the device "veldgard-fixed". It should run before the other helpers, because
 * they write into those paths. install_with_defaults drives the distribution's installer on a
 * pseudo-terminal from testing_terminal, pressing Enter at each of its two prompts.
 */
#include "installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "http_test.h"
#include "terminal.h"

namespace testing_installation {

namespace fs = std::filesystem;

namespace {

// Each mounts line reads as device, mount point and type, then getline drops the options so the
// next read starts on the next line; a path counts as private when any line matches all three
// fields.
bool is_private_mount(const std::string &mounts, const char *dir) {
    std::istringstream lines(mounts);
    std::string device, mount_point, type;
    std::string rest;
    while (lines >> device >> mount_point >> type && std::getline(lines, rest)) {
        if (mount_point == dir && device == "veldgard-fixed" && type == "tmpfs") {
            return true;
        }
    }
    return false;
}

}  // namespace

void require_sandbox() {
    std::string mounts = read_file("/proc/self/mounts");
    for (const char *dir : {"/etc/vrel", "/usr/local/apache", "/usr/local/bin"}) {
        if (!is_private_mount(mounts, dir)) {
            std::fprintf(stderr, "%s is not the sandbox's: run this under tests/sandbox\n", dir);
            std::abort();
        }
    }
}

bool install_server_tree() {
    return veldgard::test::run_command(VELDGARD_INSTALL_TREE, {veldgard::test::httpd_path()})
               .exit_status == 0;
}

void remove_installation() {
    for (const fs::directory_entry &entry : fs::directory_iterator("/etc/vrel")) {
        fs::remove_all(entry.path());
    }
    // Puts /etc/vrel back to root ownership and mode 0755 after the tree is emptied; the results
    // of both calls are not checked.
    chown("/etc/vrel", 0, 0);
    chmod("/etc/vrel", 0755);
    fs::remove("/usr/local/bin/dorv-admin");
}

// Returns the whole file as raw bytes; a path that cannot be opened yields an empty string.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

int install_with_defaults(std::string &output) {
    testing_terminal::terminal installer({dist_dir + "/installer"}, dist_dir);
    bool asked = installer.expect("[/usr/local/apache/bin/apxs]: ");
    installer.type("\n");
    // The new expect runs before the old flag is tested, so both prompts are always waited for,
    // and Enter is typed even after a missed prompt so the installer can go on.
    asked = installer.expect("[nobody]: ") && asked;
    installer.type("\n");
    int status = installer.wait_exit();
    output = installer.output();
    // -1 when either prompt never appeared; otherwise the installer's status, which wait_exit
    // itself sets to -1 on timeout or signal.
    return asked ? status : -1;
}

}  // namespace testing_installation
