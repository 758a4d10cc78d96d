// The error log: one line per message, "[time] [level] message", written
// with one write so that lines of different processes do not mix.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "error_log.h"
#include "http_log.h"

namespace {

// Every line goes here; set_error_log replaces it, and write_line uses whatever it holds at the
// moment of the call.
int log_fd = STDERR_FILENO;

const char *const level_names[] = {"emerg", "alert",  "crit", "error",
                                   "warn",  "notice", "info", "debug"};

std::string time_text() {
    time_t now = std::time(nullptr);
    char text[32];
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    return text;
}

void write_line(int level, const char *client, const char *fmt, va_list args) {
    // Saved first because building the line (time, strerror, allocation) may change errno; the
    // value at entry is what the message reports and what the caller gets back at the end.
    int saved_errno = errno;
    // Only the low three bits pick the level name, so flags such as APLOG_NOERRNO carried in level
    // never index past the eight names.
    std::string line = "[" + time_text() + "] [" + level_names[level & 7] + "] ";
    if (client != nullptr)
        line += std::string("[client ") + client + "] ";
    // errno is added as "(number)text: " unless the caller passed APLOG_NOERRNO or no error was
    // set.
    if ((level & APLOG_NOERRNO) == 0 && saved_errno != 0) {
        line += "(" + std::to_string(saved_errno) + ")" + std::strerror(saved_errno) + ": ";
    }
    // A message longer than the buffer is cut to 8191 characters rather than failing.
    char message[8192];
    std::vsnprintf(message, sizeof message, fmt, args);
    line += message;
    line += '\n';
    ssize_t ignored = ::write(log_fd, line.data(), line.size());
    (void)ignored;  // a log that cannot be written has nowhere to complain
    errno = saved_errno;
}

}  // namespace

namespace httpd {

void set_error_log(int fd) {
    log_fd = fd;
}

std::string printable(const std::string &text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') {
            shown += static_cast<char>(c);
            continue;
        }
        // Room for the backslash, the x, two hex digits and the terminator; a newline becomes \x0a
        // and a backslash \x5c.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        shown += escaped;
    }
    return shown;
}

}  // namespace httpd

API_EXPORT_NONSTD(void)
ap_log_error(const char *, int, int level, const server_rec *, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write_line(level, nullptr, fmt, args);
    va_end(args);
}

API_EXPORT_NONSTD(void)
ap_log_rerror(const char *, int, int level, const request_rec *r, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The client's address is logged only when both the request and its connection are there.
    const char *client =
        r != nullptr && r->connection != nullptr ? r->connection->remote_ip : nullptr;
    write_line(level, client, fmt, args);
    va_end(args);
}
