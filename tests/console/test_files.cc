// Whole files for the console tests, in binary so that line ends stay exact.

#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void append_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

bool file_exists(const std::string &path) {
    return std::filesystem::exists(path);
}
