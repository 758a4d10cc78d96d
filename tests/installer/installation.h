// What the installer's tests share with the whole-system test: the sandbox
// they must run in, the stand-in server tree, the distribution directory
// and a run of its installer.
#ifndef VELDGARD_TESTS_INSTALLATION_H
#define VELDGARD_TESTS_INSTALLATION_H

#include <string>

namespace testing_installation {

inline const std::string dist_dir = VELDGARD_DIST_DIR;

// Aborts the test program unless the fixed paths are the sandbox's private
// mounts: the tests change them freely.
void require_sandbox();

// Installs the stand-in web server under /usr/local/apache; true on success.
bool install_server_tree();

// Empties /etc/vrel and removes the installed console, so that a test starts
// from a host where the system was never installed.
void remove_installation();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);

// Runs the installer from the distribution directory on a terminal and
// presses Enter at both prompts; its exit status, and its output in output.
int install_with_defaults(std::string &output);

}  // namespace testing_installation

#endif
