// Descriptor writes that survive short writes and interrupting signals.

#include <cerrno>
#include <cstring>
#include <sys/uio.h>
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

// One system call for both pieces, at a given offset, so that the file is
// ready to be read from its start without seeking.
bool write_all_at_start(int fd, const char *data, size_t length, const char *tail) {
    iovec pieces[] = {{const_cast<char *>(data), length},
                      {const_cast<char *>(tail), strlen(tail)}};
    iovec *piece = pieces;
    int count = 2;
    off_t offset = 0;
    while (count > 0) {
        if (piece->iov_len == 0) {
            ++piece;
            --count;
            continue;
        }
        ssize_t written = pwritev(fd, piece, count, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        offset += written;
        size_t left = static_cast<size_t>(written);
        for (; count > 0 && left >= piece->iov_len; ++piece, --count) {
            left -= piece->iov_len;
        }
        if (count > 0) {
            piece->iov_base = static_cast<char *>(piece->iov_base) + left;
            piece->iov_len -= left;
        }
    }
    return true;
}

}  // namespace vrel
