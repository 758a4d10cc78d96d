// Buffered connection streams whose input may be pushed to another
// descriptor for the rest of the connection.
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
// ran out).
ssize_t read_input(BUFF *fb, void *buffer, size_t size) {
    if (!wait_for(fb->fd_in, POLLIN, input_wait(fb))) {
        fb->timed_out = 1;
        return -1;
    }
    ssize_t got;
    do {
        got = ::read(fb->fd_in, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Refills the input buffer; false at the end of the input or on a failure.
bool fill(BUFF *fb) {
    ssize_t got = read_input(fb, fb->inbuf, sizeof fb->inbuf);
    if (got <= 0)
        return false;
    fb->inpos = 0;
    fb->inlen = static_cast<int>(got);
    return true;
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
    fb->pool = p;
    fb->fd = fb->fd_in = fb->sock = sock;
    fb->timeout = timeout;
    return fb;
}

void buff_set_deadline(BUFF *fb, int seconds) {
    fb->deadline = seconds == 0 ? 0 : now_ms() + seconds * 1000LL;
}

bool buff_wait_input(BUFF *fb, int seconds) {
    return fb->inpos < fb->inlen || wait_for(fb->fd_in, POLLIN, seconds * 1000);
}

long buff_read(BUFF *fb, char *buffer, size_t size) {
    if (fb->timed_out)
        return -1;
    // A reader that takes a buffer's worth or more gets it straight from the
    // descriptor: a body does not pass through the buffer on its way.
    if (fb->inpos == fb->inlen && size >= sizeof fb->inbuf) {
        ssize_t got = read_input(fb, buffer, size);
        return fb->timed_out ? -1 : static_cast<long>(std::max<ssize_t>(got, 0));
    }
    if (fb->inpos == fb->inlen && !fill(fb))
        return fb->timed_out ? -1 : 0;
    size_t count = static_cast<size_t>(fb->inlen - fb->inpos);
    if (count > size)
        count = size;
    std::memcpy(buffer, fb->inbuf + fb->inpos, count);
    fb->inpos += static_cast<int>(count);
    return static_cast<long>(count);
}

LineResult buff_getline(BUFF *fb, std::string &line, size_t max_length) {
    line.clear();
    for (;;) {
        if (fb->timed_out)
            return LineResult::failed;
        if (fb->inpos == fb->inlen && !fill(fb)) {
            return fb->timed_out ? LineResult::failed : LineResult::end_of_input;
        }
        auto *start = fb->inbuf + fb->inpos;
        auto *end = fb->inbuf + fb->inlen;
        auto *newline = static_cast<unsigned char *>(std::memchr(start, '\n', end - start));
        auto *stop = newline != nullptr ? newline : end;
        line.append(reinterpret_cast<char *>(start), stop - start);
        fb->inpos = static_cast<int>((newline != nullptr ? newline + 1 : end) - fb->inbuf);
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

// As in Apache 1.3, the pushed descriptors stay the stream's for the rest
// of the connection: its next requests are read from fd_in, and it ends
// where that input ends. What was read ahead from the old input is dropped.
API_EXPORT(void) ap_bpushfd(BUFF *fb, int fd_in, int fd_out) {
    if (fd_in != fb->fd_in)
        fb->inpos = fb->inlen = 0;
    fb->fd_in = fd_in;
    fb->fd = fd_out;
}
