// Files of the module's tests: a scratch directory, whole-file reads and
// writes, and the messages of a vrel.log.
#ifndef VELDGARD_TESTS_MODULE_TEST_FILES_H
#define VELDGARD_TESTS_MODULE_TEST_FILES_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Creates a fresh directory under /tmp on construction and removes it with all its contents on
// destruction, ignoring errors. Copying is deleted so no two objects remove the same directory. If
// mkdtemp fails, dir_ stays empty.
class ScratchDir {
   public:
    ScratchDir() {
        char name[] = "/tmp/veldgard-module-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            dir_ = name;
        }
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::string &dir() const { return dir_; }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

   private:
    std::string dir_;
};

inline bool file_exists(const std::string &name) {
    return std::filesystem::exists(name);
}

// A file that cannot be opened yields an empty string.
inline std::string read_whole(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_whole(const std::string &name, const std::string &text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk when this
    // returns.
    std::ofstream(name, std::ios::binary) << text;
}

// The lines of a vrel.log with the "[time] " of each line taken off.
inline std::vector<std::string> logged_messages(const std::string &log_file) {
    std::vector<std::string> messages;
    std::istringstream log(read_whole(log_file));
    for (std::string line; std::getline(log, line);) {
        // Each line loses its first 27 characters, the time-stamp prefix, and a line of 27 or
        // fewer is kept whole.
        messages.push_back(line.size() > 27 ? line.substr(27) : line);
    }
    return messages;
}

inline std::vector<std::string> logged_messages(const ScratchDir &base) {
    return logged_messages(base.file("vrel.log"));
}

#endif
