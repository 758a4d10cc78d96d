// Reading the request body in the fixups phase: one copy goes to memory for
// the inspection, another to a temporary file under the base directory's
// tmp/, which then becomes the request's input, so that the content handler
// reads the same bytes again. The request pool removes the file.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "httpd.h"
#include "http_main.h"
#include "http_protocol.h"

#include "body_capture.h"
#include "event_log.h"
#include "file_io.h"

namespace {

constexpr int read_block_size = 8192;
constexpr size_t file_name_size = 128;
char timeout_label[] = "vrel_read_post";

// The number of a candidate name: the pseudo-random number, the time and
// the process id, taken one after the other (the operands of one expression
// would leave their order open).
long candidate_number() {
    long number = rand();
    number ^= static_cast<long>(time(nullptr));
    number ^= static_cast<long>(getpid());
    return number;
}

// Creates a fresh temporary file through the pool and names it in name.
// Creation is exclusive and follows no link, so an entry that exists under
// a drawn name, even a dangling link, is left alone and a new number is
// drawn. Returns the descriptor, or -1 when no file can be created.
int create_temporary_file(pool *p, char *name) {
    for (;;) {
        ap_snprintf(name, file_name_size - 1, "%s/tmp/vrel_%ld.dat", path, candidate_number());
        int fd = ap_popenf(p, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
}

// Arranges for the file to be removed when the request's pool is cleared
// (but not in a process that the server forks meanwhile). Returns the
// clean-up's copy of the name, or null when there is no memory for it.
char *remove_with_pool(pool *p, const char *name) {
    char *copy = strdup(name);
    if (copy != nullptr) {
        ap_register_cleanup(p, copy, cleanup, ap_null_cleanup);
    }
    return copy;
}

// Reads the body in blocks, writing every byte to fd and copying the first
// room bytes to copy. Returns the count copied, or -1 when a write fails.
// The server may end a request whose time-out runs out with a long jump past
// this function and its callers, so none of them may hold an object with a
// destructor meanwhile: the pool owns the file, its name and the copy.
long read_body(request_rec *r, int fd, char *copy, long room) {
    char block[read_block_size];
    long copied = 0;
    ap_hard_timeout(timeout_label, r);
    long n;
    while ((n = ap_get_client_block(r, block, read_block_size)) > 0) {
        ap_reset_timeout(r);
        if (!vrel::write_all(fd, block, static_cast<size_t>(n))) {
            ap_kill_timeout(r);
            return -1;
        }
        long fits = n < room - copied ? n : room - copied;
        memcpy(copy + copied, block, static_cast<size_t>(fits));
        copied += fits;
    }
    ap_kill_timeout(r);
    return copied;
}

// Writes the body into the file and reopens it for reading. Returns the
// descriptor to read from, or -1 after a failed write or reopening.
int store_body(request_rec *r, int fd, const char *name, char *copy, long room, long *copied) {
    *copied = read_body(r, fd, copy, room);
    bool written = *copied >= 0 && vrel::write_all(fd, "\r\n", 2);
    ap_pclosef(r->pool, fd);
    if (!written) {
        return -1;
    }
    return ap_popenf(r->pool, name, O_RDONLY | O_NOFOLLOW, 0);
}

}  // namespace

int vrel_read_post(request_rec *r, char **body, int *length) {
    if (ap_setup_client_block(r, REQUEST_CHUNKED_ERROR) != 0) {
        return 1;
    }
    if (!ap_should_client_block(r)) {
        return 0;
    }

    // The memory copy holds the announced length and a NUL, and both the
    // pool's allocator and the caller count in int.
    long announced = r->remaining;
    if (announced < 0 || announced >= INT_MAX) {
        return 1;
    }
    char *copy = static_cast<char *>(ap_pcalloc(r->pool, static_cast<int>(announced + 1)));
    if (copy == nullptr) {
        return 1;
    }

    srand(static_cast<unsigned>(time(nullptr)));
    // Process-wide, and left so: the file's own mode is given at creation.
    umask(066);
    char name[file_name_size] = {};
    int fd = create_temporary_file(r->pool, name);
    if (fd < 0) {
        return 1;
    }
    char *registered = remove_with_pool(r->pool, name);
    if (registered == nullptr) {
        ap_pclosef(r->pool, fd);
        unlink(name);
        return 1;
    }

    long copied = 0;
    int input = store_body(r, fd, name, copy, announced, &copied);
    if (input < 0) {
        // The body goes nowhere uninspected, and no partial file stays.
        ap_run_cleanup(r->pool, registered, cleanup);
        return 1;
    }
    swap_fd_in(r, input);
    r->read_length = 0;
    r->remaining = 0;
    r->clength = 0;
    *body = copy;
    *length = static_cast<int>(copied);
    return 0;
}

// The answer keeps its output, the client: after an earlier capture on the
// same connection (an internal redirect runs the hook again) the stream's
// input is that capture's file, opened for reading only.
void swap_fd_in(request_rec *r, int fd) {
    BUFF *client = r->connection->client;
    ap_bpushfd(client, fd, client->fd);
}

void cleanup(void *file_name) {
    unlink(static_cast<const char *>(file_name));
    free(file_name);
}
