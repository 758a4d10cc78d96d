// Whole files read and written by the console tests.
#ifndef DORV_TESTS_TEST_FILES_H
#define DORV_TESTS_TEST_FILES_H

#include <string>

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
void append_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

#endif
