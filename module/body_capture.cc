// Reading the request body in the fixups phase: one copy goes to memory for
// the inspection, another to a temporary file under the base directory's
// tmp/, which then becomes the request's input, so that the content handler
// reads the same bytes again. The file's name goes as soon as the file is
// open for the handler, so no body outlasts its request on disk.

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

// The memory copy of the body: the bytes read so far, NUL-terminated, and
// never more than the announced length. The bytes are malloc'd, since they
// grow with what arrives; the pool frees them.
struct MemoryCopy {
    char *data;
    long size;      // bytes held; a NUL follows them
    long capacity;  // bytes that data has room for besides the NUL
    long most;      // the announced length
};

void free_copy(void *copy) {
    free(static_cast<MemoryCopy *>(copy)->data);
}

// An empty copy owned by the pool, or null when there is no memory for it.
MemoryCopy *empty_copy(pool *p, long most) {
    auto *copy = static_cast<MemoryCopy *>(ap_pcalloc(p, sizeof(MemoryCopy)));
    copy->data = static_cast<char *>(calloc(1, 1));
    if (copy->data == nullptr) {
        return nullptr;
    }
    copy->most = most;
    ap_register_cleanup(p, copy, free_copy, ap_null_cleanup);
    return copy;
}

// Room for needed bytes: twice the room so far, so that the copying stays
// linear in the body, but never beyond the announced length.
long grown_capacity(const MemoryCopy *copy, long needed) {
    long room = copy->capacity < copy->most / 2 ? 2 * copy->capacity : copy->most;
    return room < needed ? needed : room;
}

// Appends count bytes (count fits under the announced length); false when
// there is no memory for them. The new block is in place before the old one
// is freed, so a long jump anywhere in between leaks a block at worst, and
// the pool never frees one twice.
bool append(MemoryCopy *copy, const char *bytes, long count) {
    long needed = copy->size + count;
    if (needed > copy->capacity) {
        long room = grown_capacity(copy, needed);
        auto *grown = static_cast<char *>(malloc(static_cast<size_t>(room) + 1));
        if (grown == nullptr) {
            return false;
        }
        memcpy(grown, copy->data, static_cast<size_t>(copy->size));
        char *old = copy->data;
        copy->data = grown;
        copy->capacity = room;
        free(old);
    }
    memcpy(copy->data + copy->size, bytes, static_cast<size_t>(count));
    copy->data[needed] = '\0';
    copy->size = needed;
    return true;
}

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

// Removes the file's name while the request still has the file open, so that
// a process that dies with the request leaves nothing on disk. The clean-up
// then finds an empty name: it still frees it, and cannot remove a file that
// another capture has made under the same name meanwhile.
void remove_now(char *registered) {
    if (unlink(registered) == 0) {
        registered[0] = '\0';
    }
}

// Reads the body in blocks, writing every byte to fd and keeping in copy
// what the announced length allows. False when a write or the copy fails.
// The server may end a request whose time-out runs out with a long jump past
// this function and its callers, so none of them may hold an object with a
// destructor meanwhile: the pool owns the file, its name and the copy.
bool read_body(request_rec *r, int fd, MemoryCopy *copy) {
    char block[read_block_size];
    bool stored = true;
    ap_hard_timeout(timeout_label, r);
    long n;
    while (stored && (n = ap_get_client_block(r, block, read_block_size)) > 0) {
        ap_reset_timeout(r);
        long fits = n < copy->most - copy->size ? n : copy->most - copy->size;
        stored = vrel::write_all(fd, block, static_cast<size_t>(n)) && append(copy, block, fits);
    }
    ap_kill_timeout(r);
    return stored;
}

// Writes the body into the file and reopens it for reading. Returns the
// descriptor to read from, or -1 after a failed write or reopening.
int store_body(request_rec *r, int fd, const char *name, MemoryCopy *copy) {
    bool written = read_body(r, fd, copy) && vrel::write_all(fd, "\r\n", 2);
    ap_pclosef(r->pool, fd);
    if (!written) {
        return -1;
    }
    return ap_popenf(r->pool, name, O_RDONLY | O_NOFOLLOW, 0);
}

// Reads the body into copy and into a fresh temporary file. Returns the
// file's descriptor, open for reading and its name already gone, or -1 when
// the body cannot be captured; then no partial file stays.
int capture_to_file(request_rec *r, MemoryCopy *copy) {
    srand(static_cast<unsigned>(time(nullptr)));
    // Process-wide, and left so: the file's own mode is given at creation.
    umask(066);
    char name[file_name_size] = {};
    int fd = create_temporary_file(r->pool, name);
    if (fd < 0) {
        return -1;
    }
    char *registered = remove_with_pool(r->pool, name);
    if (registered == nullptr) {
        ap_pclosef(r->pool, fd);
        unlink(name);
        return -1;
    }
    int input = store_body(r, fd, registered, copy);
    if (input < 0) {
        ap_run_cleanup(r->pool, registered, cleanup);
        return -1;
    }
    remove_now(registered);
    return input;
}

}  // namespace

int vrel_read_post(request_rec *r, char **body, int *length) {
    if (ap_setup_client_block(r, REQUEST_CHUNKED_ERROR) != 0) {
        return 1;
    }
    return vrel::capture_body(r, body, length);
}

int vrel::capture_body(request_rec *r, char **body, int *length) {
    if (!ap_should_client_block(r)) {
        return 0;
    }
    // The caller counts the copy's bytes in int, and a NUL follows them.
    long announced = r->remaining;
    if (announced < 0 || announced >= INT_MAX) {
        return 1;
    }
    MemoryCopy *copy = empty_copy(r->pool, announced);
    if (copy == nullptr) {
        return 1;
    }
    int input = capture_to_file(r, copy);
    if (input < 0) {
        // The body goes nowhere uninspected.
        return 1;
    }
    swap_fd_in(r, input);
    // What follows this request on the connection can no longer be read
    // from the client, so the connection closes after the answer.
    r->connection->keepalive = -1;
    r->read_length = 0;
    r->remaining = 0;
    r->clength = 0;
    *body = copy->data;
    *length = static_cast<int>(copy->size);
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
