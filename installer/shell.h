// Commands handed to /bin/sh.
#ifndef VELDGARD_INSTALLER_SHELL_H
#define VELDGARD_INSTALLER_SHELL_H

#include <string>

namespace installer {

// format with its one "%s" replaced by value, quoted for the shell.
std::string command_with(const char *format, const std::string &value);

// Runs command through the shell and waits for it; its result is not used.
// Standard output is flushed first, so what was printed comes before the
// command's own output.
void run(const std::string &command);

}  // namespace installer

#endif
