#include "shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace installer {

namespace {

bool is_literal(char c) {
    static const char punctuation[] = "@%+=:,./-_";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(punctuation, c) != nullptr);
}

}  // namespace

std::string shell_quote(const std::string &value) {
    if (!value.empty() && std::all_of(value.begin(), value.end(), is_literal)) {
        return value;
    }
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string command_with(const char *format, const std::string &value) {
    std::string command = format;
    std::size_t at = command.find("%s");
    if (at != std::string::npos) {
        command.replace(at, 2, shell_quote(value));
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
