// Descriptor writes that survive short writes and interrupting signals.
#ifndef VREL_FILE_IO_H
#define VREL_FILE_IO_H

#include <cstddef>

namespace vrel {

// Writes all of data to fd; false when a write fails.
bool write_all(int fd, const char *data, size_t length);

// Writes data and then the text tail at the start of the file fd, leaving
// its offset where it was; false when a write fails.
bool write_all_at_start(int fd, const char *data, size_t length, const char *tail);

}  // namespace vrel

#endif
