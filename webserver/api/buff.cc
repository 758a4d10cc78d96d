// Buffered connection streams, whose input a module may push to another
// descriptor.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "buff_io.h"
#include "httpd.h"

namespace httpd {

namespace {

// The input buffer's size, as Apache 1.3's DEFAULT_BUFSIZE.
constexpr int buffer_size = 4096;

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

bool wait_for(int fd, short events, int milliseconds) {
    pollfd watched{fd, events, 0};
    for (;;) {
        int ready = ::poll(&watched, 1, milliseconds);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true;  // let the read or write report it
    }
}

// How long the next wait for input may take: the Timeout, or less when the
// deadline is nearer.
int input_wait(const BUFF *fb) {
    long long wait = fb->timeout * 1000LL;
    if (fb->deadline != 0)
        wait = std::max(0LL, std::min(wait, fb->deadline - now_ms()));
    return static_cast<int>(wait);
}

// Waits for input and reads up to size bytes of it into buffer: the count,
// 0 at the end of the input, -1 on a failure (timed_out set when the time
// ran out). The end of the input and a failure stay flagged, as in the real
// server's streams: no later read asks the descriptor again.
ssize_t read_input(BUFF *fb, void *buffer, size_t size) {
    if (ap_bgetflag(fb, B_RDERR))
        return -1;
    if (ap_bgetflag(fb, B_EOF))
        return 0;
    if (!wait_for(fb->fd_in, POLLIN, input_wait(fb))) {
        fb->timed_out = 1;
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fb->fd_in, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got == 0)
        fb->flags |= B_EOF;
    if (got < 0)
        fb->flags |= B_RDERR;
    return got;
}

// Refills the input buffer; false at the end of the input or on a failure.
bool fill(BUFF *fb) {
    ssize_t got = read_input(fb, fb->inbase, static_cast<size_t>(fb->bufsiz));
    if (got <= 0)
        return false;
    fb->inptr = fb->inbase;
    fb->incnt = static_cast<int>(got);
    return true;
}

// Takes up to size bytes from the input buffer.
size_t take_buffered(BUFF *fb, char *buffer, size_t size) {
    size_t count = std::min(static_cast<size_t>(fb->incnt), size);
    std::memcpy(buffer, fb->inptr, count);
    fb->inptr += count;
    fb->incnt -= static_cast<int>(count);
    return count;
}

ssize_t write_some(int fd, iovec *pieces, int count) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK)
        sent = ::writev(fd, pieces, count);
    return sent;
}

// Drops the first sent bytes from the pieces.
void advance(iovec *&pieces, int &count, size_t sent) {
    for (; count > 0 && sent >= pieces->iov_len; ++pieces, --count) sent -= pieces->iov_len;
    if (count == 0)
        return;
    pieces->iov_base = static_cast<char *>(pieces->iov_base) + sent;
    pieces->iov_len -= sent;
}

}  // namespace

BUFF *buff_create(pool *p, int sock, int timeout) {
    auto *fb = static_cast<BUFF *>(ap_pcalloc(p, sizeof(BUFF)));
    fb->flags = B_RDWR;
    fb->bufsiz = buffer_size;
    fb->inbase = static_cast<unsigned char *>(ap_palloc(p, buffer_size));
    fb->inptr = fb->inbase;
    fb->pool = p;
    fb->fd = fb->fd_in = fb->sock = sock;
    fb->timeout = timeout;
    return fb;
}

void buff_set_deadline(BUFF *fb, int seconds) {
    fb->deadline = seconds == 0 ? 0 : now_ms() + seconds * 1000LL;
}

bool buff_wait_input(BUFF *fb, int seconds) {
    return fb->incnt > 0 || ap_bgetflag(fb, B_EOF | B_RDERR) ||
           wait_for(fb->fd_in, POLLIN, seconds * 1000);
}

long buff_read(BUFF *fb, char *buffer, size_t size) {
    if (fb->timed_out)
        return -1;
    // A reader that takes a buffer's worth or more gets it straight from the
    // descriptor: a body does not pass through the buffer on its way.
    if (fb->incnt == 0 && size >= static_cast<size_t>(fb->bufsiz)) {
        ssize_t got = read_input(fb, buffer, size);
        return fb->timed_out ? -1 : static_cast<long>(got);
    }
    if (fb->incnt == 0 && !fill(fb))
        return fb->timed_out || ap_bgetflag(fb, B_RDERR) ? -1 : 0;
    return static_cast<long>(take_buffered(fb, buffer, size));
}

LineResult buff_getline(BUFF *fb, std::string &line, size_t max_length) {
    line.clear();
    for (;;) {
        if (fb->timed_out)
            return LineResult::failed;
        if (fb->incnt == 0 && !fill(fb)) {
            return fb->timed_out || ap_bgetflag(fb, B_RDERR) ? LineResult::failed
                                                             : LineResult::end_of_input;
        }
        auto *start = fb->inptr;
        auto *end = fb->inptr + fb->incnt;
        auto *newline = static_cast<unsigned char *>(std::memchr(start, '\n', end - start));
        auto *stop = newline != nullptr ? newline : end;
        line.append(reinterpret_cast<char *>(start), stop - start);
        auto *next = newline != nullptr ? newline + 1 : end;
        fb->incnt -= static_cast<int>(next - start);
        fb->inptr = next;
        if (line.size() > max_length)
            return LineResult::too_long;
        if (newline == nullptr)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return LineResult::ok;
    }
}

bool buff_write(BUFF *fb, const char *data, size_t size) {
    iovec piece{const_cast<char *>(data), size};
    return buff_writev(fb, &piece, 1);
}

bool buff_writev(BUFF *fb, iovec *pieces, int count) {
    advance(pieces, count, 0);
    while (count > 0) {
        if (fb->timed_out)
            return false;
        if (!wait_for(fb->fd, POLLOUT, fb->timeout * 1000)) {
            fb->timed_out = 1;
            return false;
        }
        ssize_t sent = write_some(fb->fd, pieces, count);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        advance(pieces, count, static_cast<size_t>(sent));
    }
    return true;
}

void buff_linger(BUFF *fb, int seconds) {
    if (::shutdown(fb->sock, SHUT_WR) != 0)
        return;
    long long deadline = now_ms() + seconds * 1000LL;
    char scratch[HUGE_STRING_LEN];
    for (long long left; (left = deadline - now_ms()) > 0;) {
        if (!wait_for(fb->sock, POLLIN, static_cast<int>(left)))
            return;
        ssize_t got = ::read(fb->sock, scratch, sizeof scratch);
        if (got == 0 || (got < 0 && errno != EINTR))
            return;
    }
}

bool buff_reads_socket(const BUFF *fb) {
    return fb->fd_in == fb->sock;
}

}  // namespace httpd

// As in Apache 1.3, only the descriptors change: what the buffer holds of
// the old input is still read first.
API_EXPORT(void) ap_bpushfd(BUFF *fb, int fd_in, int fd_out) {
    fb->fd_in = fd_in;
    fb->fd = fd_out;
}

API_EXPORT(int) ap_bsetflag(BUFF *fb, int flag, int value) {
    if (value != 0)
        fb->flags |= flag;
    else
        fb->flags &= ~flag;
    return value;
}
