#include "shell.h"

#include "shell_quote.h"

#include <cstdio>
#include <cstdlib>

namespace installer {

std::string command_with(const char *format, const std::string &value) {
    std::string command = format;
    std::size_t at = command.find("%s");
    if (at != std::string::npos) {
        command.replace(at, 2, veldgard::shell_quote(value));
    }
    return command;
}

void run(const std::string &command) {
    std::fflush(stdout);
    // The result is deliberately ignored: each command reports its own
    // failure on the terminal and the installation goes on.
    static_cast<void>(std::system(command.c_str()));
}

}  // namespace installer
