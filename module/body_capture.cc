// Reading the request body in the fixups phase: one copy goes to memory for
// the inspection, another to a temporary file under the base directory's
// tmp/, which then becomes the connection's input for the rest of the
// request, so that the content handler reads the same bytes again. The file
// loses its name as soon as it is made, before a byte of the body is in it,
// so no body is ever left on disk, even by a process that dies while the
// body arrives.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "httpd.h"
#include "http_log.h"
#include "http_main.h"
#include "http_protocol.h"

#include "body_capture.h"
#include "event_log.h"
#include "file_io.h"
#include "request_chain.h"

namespace {

// The generator of the random numbers in the body files' names: the
// module's own, seeded with the time at every capture, so that the C
// library's generator stays as the process left it.
using NameRandom = std::minstd_rand;

constexpr long read_block_size = 8192;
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

// Room that the copy takes at once: an ordinary form's body then arrives
// without a copy being grown; a larger announcement costs only what comes.
constexpr long first_room = 65536;

void free_copy(void *copy) {
    free(static_cast<MemoryCopy *>(copy)->data);
}

// An empty copy owned by the pool, or null when there is no memory for it.
MemoryCopy *empty_copy(pool *p, long most) {
    auto *copy = static_cast<MemoryCopy *>(ap_pcalloc(p, sizeof(MemoryCopy)));
    copy->capacity = most < first_room ? most : first_room;
    copy->data = static_cast<char *>(malloc(static_cast<size_t>(copy->capacity) + 1));
    if (copy->data == nullptr) {
        return nullptr;
    }
    copy->data[0] = '\0';
    copy->most = most;
    ap_register_cleanup(p, copy, free_copy, ap_null_cleanup);
    return copy;
}

// Makes room for count more bytes (count fits under the announced length):
// twice the room so far, so that the copying stays linear in the body, but
// never beyond the announced length. False when there is no memory for it.
// The new block is in place before the old one is freed, so a long jump
// anywhere in between leaks a block at worst, and the pool never frees one
// twice.
bool make_room(MemoryCopy *copy, long count) {
    long needed = copy->size + count;
    if (needed <= copy->capacity) {
        return true;
    }
    long room = copy->capacity < copy->most / 2 ? 2 * copy->capacity : copy->most;
    room = room < needed ? needed : room;
    auto *grown = static_cast<char *>(malloc(static_cast<size_t>(room) + 1));
    if (grown == nullptr) {
        return false;
    }
    memcpy(grown, copy->data, static_cast<size_t>(copy->size));
    char *old = copy->data;
    copy->data = grown;
    copy->capacity = room;
    free(old);
    return true;
}

// The number of a candidate name: the pseudo-random number, the time and
// the process id, taken one after the other (the operands of one expression
// would leave their order open).
long candidate_number(NameRandom &random) {
    long number = static_cast<long>(random());
    number ^= static_cast<long>(time(nullptr));
    number ^= static_cast<long>(getpid());
    return number;
}

// Closes fd through the pool; errno still tells the failure that came
// before.
void close_after_failure(pool *p, int fd) {
    int error = errno;
    ap_pclosef(p, fd);
    errno = error;
}

// Creates a fresh temporary file through the pool, open for reading and
// writing, and removes its name at once. Creation is exclusive and follows
// no link, so an entry that exists under a drawn name, even a dangling link,
// is left alone and a new number is drawn. Returns the descriptor, or -1,
// with errno telling why, when no file can be created or its name cannot be
// removed.
int create_nameless_file(pool *p, NameRandom &random) {
    char name[file_name_size] = {};
    for (;;) {
        ap_snprintf(name, file_name_size - 1, "%s/tmp/vrel_%ld.dat", path,
                    candidate_number(random));
        int fd = ap_popenf(p, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            if (unlink(name) == 0) {
                return fd;
            }
            close_after_failure(p, fd);
            return -1;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
}

// The file is made under the mask 066, and the process's own mask is back
// at once: whatever the process makes or forks later keeps it.
int create_under_mask(pool *p, NameRandom &random) {
    mode_t previous = umask(066);
    int fd = create_nameless_file(p, random);
    int error = errno;
    umask(previous);
    errno = error;
    return fd;
}

// Tells the server's error log why the body has no file, with errno's text.
void log_file_failure(request_rec *r, const char *what) {
    ap_log_rerror(APLOG_MARK, APLOG_ERR | APLOG_NOERRNO, r, "mod_vrel: cannot %s in %s/tmp: %s",
                  what, path, strerror(errno));
}

// Reads the body in blocks straight into copy, which the announced length
// bounds as it bounds every read. False when a read fails, when the copy has
// no memory, or when the input ends before the announced length: a body cut
// short is no body to hand on.
// The server may end a request whose time-out runs out with a long jump past
// this function and its callers, so none of them may hold an object with a
// destructor meanwhile: the pool owns the file and the copy.
bool read_body(request_rec *r, MemoryCopy *copy) {
    ap_hard_timeout(timeout_label, r);
    long n = 0;
    for (;;) {
        long wanted = std::min(copy->most - copy->size, read_block_size);
        if (!make_room(copy, wanted)) {
            break;
        }
        n = ap_get_client_block(r, copy->data + copy->size, static_cast<int>(wanted));
        if (n <= 0) {
            break;
        }
        ap_reset_timeout(r);
        copy->size += n;
    }
    ap_kill_timeout(r);
    copy->data[copy->size] = '\0';
    return n == 0 && r->remaining == 0;
}

// The file of a capture as it was written: its bytes, the body and "\r\n",
// from the pool, and its descriptor, whose offset is at the file's end.
struct CapturedFile {
    int fd;
    char *bytes;
    int size;
};

// Reads the body of r into copy, then writes it with the two bytes "\r\n"
// into a fresh nameless file. False when the body cannot be captured.
bool capture_to_file(request_rec *r, MemoryCopy *copy, CapturedFile *file) {
    NameRandom random(static_cast<NameRandom::result_type>(time(nullptr)));
    file->fd = create_under_mask(r->pool, random);
    if (file->fd < 0) {
        log_file_failure(r, "make the request body's file");
        return false;
    }
    if (!read_body(r, copy)) {
        ap_pclosef(r->pool, file->fd);
        return false;
    }
    file->size = static_cast<int>(copy->size) + 2;
    file->bytes = static_cast<char *>(ap_palloc(r->pool, file->size));
    memcpy(file->bytes, copy->data, static_cast<size_t>(copy->size));
    memcpy(file->bytes + copy->size, "\r\n", 2);
    if (!vrel::write_all(file->fd, file->bytes, static_cast<size_t>(file->size))) {
        log_file_failure(r, "write the request body's file");
        ap_pclosef(r->pool, file->fd);
        return false;
    }
    return true;
}

// What the connection read from before a capture gave it the body's file:
// its descriptors and the bytes it had already read beyond the body.
struct OwnInput {
    BUFF *stream;
    int fd_in;
    int fd;
    unsigned char *ahead;
    int ahead_count;
};

// Gives the stream its own input back, as it was at the hand-back; what it
// buffered of the file, or its end, goes with the file.
void give_back_input(void *data) {
    const auto *own = static_cast<const OwnInput *>(data);
    BUFF *stream = own->stream;
    ap_bpushfd(stream, own->fd_in, own->fd);
    // With nothing read ahead, ahead is the pool's null pointer for no bytes.
    if (own->ahead_count > 0) {
        memcpy(stream->inbase, own->ahead, static_cast<size_t>(own->ahead_count));
    }
    stream->inptr = stream->inbase;
    stream->incnt = own->ahead_count;
    ap_bsetflag(stream, B_EOF, 0);
}

// Leaves the stream as it stands once it has read the whole file: the
// file's bytes buffered, its descriptor at the file's end. The capture still
// holds those bytes, so the file is not read back a block at a time; the
// stream refills only beyond the file, into its own buffer, and
// give_back_input gives it its own bytes again.
void buffer_as_read(BUFF *stream, const CapturedFile &file) {
    stream->inptr = reinterpret_cast<unsigned char *>(file.bytes);
    stream->incnt = file.size;
}

// Reads the body through first, the request whose protocol and interim
// answer are the client's; the memory copy, the file and the connection's
// own input live in its pool, as long as the whole request.
int capture_through(request_rec *first, char **body, int *length) {
    if (!ap_should_client_block(first)) {
        return 0;
    }
    // The caller counts the copy's bytes in int, and the file's bytes, the
    // body and "\r\n", are counted in int too.
    long announced = first->remaining;
    if (announced < 0 || announced > INT_MAX - 2) {
        return 1;
    }
    MemoryCopy *copy = empty_copy(first->pool, announced);
    if (copy == nullptr) {
        return 1;
    }
    CapturedFile file{};
    if (!capture_to_file(first, copy, &file)) {
        // The body goes nowhere uninspected.
        return 1;
    }
    swap_fd_in(first, file.fd);
    buffer_as_read(first->connection->client, file);
    // The handler and the server read the body again, from the file.
    first->read_length = 0;
    first->remaining = 0;
    first->clength = 0;
    *body = copy->data;
    *length = static_cast<int>(copy->size);
    return 0;
}

}  // namespace

int vrel_read_post(request_rec *r, char **body, int *length) {
    if (ap_setup_client_block(vrel::chain_first(r), REQUEST_CHUNKED_ERROR) != 0) {
        return 1;
    }
    return vrel::capture_body(r, body, length);
}

int vrel::capture_body(request_rec *r, char **body, int *length) {
    int result = capture_through(chain_first(r), body, length);
    if (result != 0) {
        end_connection_after_answer(r);
        return result;
    }
    // Whatever interim answer the client asked for went out with this read;
    // none goes out again when a handler of the chain sets up its own.
    for_each_to_first(r, [](request_rec *q) { q->expecting_100 = 0; });
    return 0;
}

void vrel::end_connection_after_answer(request_rec *r) {
    r->connection->keepalive = -1;
    // The server may take the connection up again while it answers (an
    // error answer decides afresh); an answer that says close is the last.
    for_each_to_first(
        r, [](request_rec *q) { ap_table_set(q->err_headers_out, "Connection", "close"); });
}

// The stream keeps its output, the client. The bytes it has read beyond the
// body move to the pool, so that every read of the body, the handler's or
// the server's own, meets the file and nothing after the body.
void swap_fd_in(request_rec *r, int fd) {
    BUFF *client = r->connection->client;
    auto *own = static_cast<OwnInput *>(ap_pcalloc(r->pool, sizeof(OwnInput)));
    own->stream = client;
    own->fd_in = client->fd_in;
    own->fd = client->fd;
    own->ahead_count = client->incnt;
    own->ahead = static_cast<unsigned char *>(ap_palloc(r->pool, client->incnt));
    // The server's pool answers a request for no bytes with a null pointer.
    if (client->incnt > 0) {
        memcpy(own->ahead, client->inptr, static_cast<size_t>(client->incnt));
    }
    client->inptr = client->inbase;
    client->incnt = 0;
    ap_bsetflag(client, B_EOF, 0);
    ap_bpushfd(client, fd, client->fd);
    ap_register_cleanup(r->pool, own, give_back_input, ap_null_cleanup);
}
