// Descriptor writes that survive short writes and interrupting signals.
#ifndef VREL_FILE_IO_H
#define VREL_FILE_IO_H

#include <cstddef>

namespace vrel {

// Writes all of data to fd; false when a write fails.
bool write_all(int fd, const char *data, size_t length);

}  // namespace vrel

#endif
