// A scratch directory for one test, and the messages that the module's log
// writer put into it.
#ifndef VELDGARD_TESTS_MODULE_TEST_FILES_H
#define VELDGARD_TESTS_MODULE_TEST_FILES_H

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "event_log.h"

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

    // Makes this directory the module's base directory.
    void use_as_base() const {
        memset(path, 0, sizeof path);
        strncpy(path, dir_.c_str(), sizeof path - 1);
    }

   private:
    std::string dir_;
};

inline bool file_exists(const std::string &name) {
    return std::filesystem::exists(name);
}

inline std::string read_whole(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_whole(const std::string &name, const std::string &text) {
    std::ofstream(name, std::ios::binary) << text;
}

// The lines of vrel.log with the "[time] " of each line taken off.
inline std::vector<std::string> logged_messages(const ScratchDir &base) {
    std::vector<std::string> messages;
    std::istringstream log(read_whole(base.file("vrel.log")));
    for (std::string line; std::getline(log, line);) {
        messages.push_back(line.size() > 27 ? line.substr(27) : line);
    }
    return messages;
}

#endif
