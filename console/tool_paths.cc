// The rc file of the tool paths. Lines are read whole, however long, and a
// last line without a newline keeps all of its characters, so a path is never
// cut or carried over into the line that follows it.

#include "tool_paths.h"

#include <cstdlib>
#include <fstream>

std::optional<std::string> rc_file_path() {
    const char *home = std::getenv("HOME");
    if (home == nullptr) {
        return std::nullopt;
    }
    return std::string(home) + "/.dorvadminrc";
}

std::optional<std::string> read_rc_line(ToolPathLine line) {
    std::optional<std::string> path = rc_file_path();
    if (!path) {
        return std::nullopt;
    }
    std::ifstream rc(*path);
    std::string text;
    for (int number = 0; std::getline(rc, text); ++number) {
        if (number == line) {
            return text;
        }
    }
    return std::nullopt;
}

RcWriteResult write_rc_file(const std::string &apxs_path, const std::string &apachectl_path) {
    if (apxs_path.find('\n') != std::string::npos ||
        apachectl_path.find('\n') != std::string::npos) {
        return RcWriteResult::kLineBreakInPath;
    }
    std::optional<std::string> path = rc_file_path();
    if (!path) {
        return RcWriteResult::kWriteFailed;
    }
    std::ofstream rc(*path, std::ios::out | std::ios::trunc);
    if (!rc) {
        return RcWriteResult::kWriteFailed;
    }
    rc << apxs_path << '\n' << apachectl_path << '\n';
    rc.close();
    return rc.fail() ? RcWriteResult::kWriteFailed : RcWriteResult::kWritten;
}
