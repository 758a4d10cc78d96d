// Descriptor writes that survive short writes and interrupting signals.

#include <cerrno>
#include <unistd.h>

#include "file_io.h"

namespace vrel {

bool write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace vrel
