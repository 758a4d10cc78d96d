// A raw HTTP client for tests: exact bytes out, responses parsed back.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http_test.h"

namespace veldgard::test {

using Clock = std::chrono::steady_clock;

// A linear scan in header order, so the first of repeated headers wins; the lengths are compared
// first so that strncasecmp only ever matches whole names. The pointer refers into headers and
// stays valid only while that vector is unchanged.
const std::string *HttpResponse::header(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return &value;
        }
    }
    return nullptr;
}

HttpConnection::~HttpConnection() {
    close();
}

bool HttpConnection::connect(int port, const char *address) {
    // Dropping any earlier socket also clears pending_ and peer_closed_, so bytes or a close seen
    // on an old connection never leak into the new one.
    close();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton accepts only a numeric address, so a host name fails here before any socket is
    // made.
    if (inet_pton(AF_INET, address, &peer.sin_addr) != 1)
        return false;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        close();
        return false;
    }
    return true;
}

bool HttpConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a connection the server already closed into an EPIPE error
        // instead of a SIGPIPE that would end the test process.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // A partial send is normal; the loop resends just the rest.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

void HttpConnection::shutdown_send() {
    ::shutdown(fd_, SHUT_WR);
}

void HttpConnection::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pending_.clear();
    peer_closed_ = false;
}

bool HttpConnection::fill_to(size_t count, Clock::time_point deadline) {
    while (pending_.size() < count) {
        if (peer_closed_ || fd_ < 0)
            return false;
        // Every wait in one response draws on the same deadline; the cast truncates, so less than
        // a millisecond left counts as expired.
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watched{fd_, POLLIN, 0};
        int ready = ::poll(&watched, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char block[16384];
        ssize_t got = ::recv(fd_, block, sizeof block, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is an orderly close, and an error is treated the same; the flag sticks, so later
        // calls fail at once without polling.
        if (got <= 0) {
            peer_closed_ = true;
            return false;
        }
        pending_.append(block, static_cast<size_t>(got));
    }
    return true;
}

bool HttpConnection::read_line(std::string &line, Clock::time_point deadline) {
    size_t end;
    // Asks for one byte more than is buffered until a CR LF appears; on failure the partial line
    // stays in pending_.
    while ((end = pending_.find("\r\n")) == std::string::npos) {
        if (!fill_to(pending_.size() + 1, deadline))
            return false;
    }
    line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    return true;
}

bool HttpConnection::read_chunked(std::string &body, Clock::time_point deadline) {
    std::string line;
    for (;;) {
        if (!read_line(line, deadline))
            return false;
        // strtoul stops at a chunk extension, so "1a;x=y" gives 26 and then needs 28 bytes, the
        // data and its CR LF. A size line that does not parse gives 0 and is taken as the last
        // chunk.
        size_t size = std::strtoul(line.c_str(), nullptr, 16);
        if (size == 0)
            break;
        if (!fill_to(size + 2, deadline))
            return false;
        body.append(pending_, 0, size);
        pending_.erase(0, size + 2);
    }
    // Trailer lines after the last chunk are read and dropped, up to the blank line that ends
    // them.
    do {
        if (!read_line(line, deadline))
            return false;
    } while (!line.empty());
    return true;
}

std::optional<HttpResponse> HttpConnection::read_response(bool head, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    HttpResponse response;
    if (!read_line(response.status_line, deadline))
        return std::nullopt;
    size_t blank = response.status_line.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    // The number after the first blank: "HTTP/1.0 403 Forbidden" gives 403.
    response.status = std::atoi(response.status_line.c_str() + blank + 1);
    std::string line;
    for (;;) {
        if (!read_line(line, deadline))
            return std::nullopt;
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        // Only leading blanks are dropped from a value; tabs and trailing spaces stay.
        size_t value = line.find_first_not_of(' ', colon + 1);
        response.headers.emplace_back(line.substr(0, colon),
                                      value == std::string::npos ? "" : line.substr(value));
    }
    // No body is read here, so any bytes after the headers stay in pending_ for the next response.
    if (head || response.status / 100 == 1 || response.status == 204 || response.status == 304) {
        return response;
    }
    const std::string *coding = response.header("Transfer-Encoding");
    if (coding != nullptr && strcasecmp(coding->c_str(), "chunked") == 0) {
        if (!read_chunked(response.body, deadline))
            return std::nullopt;
        return response;
    }
    // Checked after Transfer-Encoding, so chunked wins when a response carries both.
    if (const std::string *length = response.header("Content-Length")) {
        size_t size = std::strtoul(length->c_str(), nullptr, 10);
        if (!fill_to(size, deadline))
            return std::nullopt;
        response.body = pending_.substr(0, size);
        pending_.erase(0, size);
        return response;
    }
    // Without a length the body is whatever came before close or deadline, and the response is
    // returned even when the deadline ended it.
    response.body =
        read_until_closed(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    return response;
}

bool HttpConnection::closed_by_server(milliseconds timeout) {
    // Unread bytes mean the connection is not merely closed; it returns false without waiting.
    if (!pending_.empty())
        return false;
    fill_to(1, Clock::now() + timeout);
    return peer_closed_ && pending_.empty();
}

std::string HttpConnection::read_until_closed(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Ends on close or deadline alike; the result includes bytes already buffered by earlier
    // reads.
    while (fill_to(pending_.size() + 1, deadline)) {
    }
    std::string rest;
    rest.swap(pending_);
    return rest;
}

std::string HttpConnection::read_some(milliseconds timeout) {
    // Buffered bytes are handed back without touching the socket; otherwise one recv of at most
    // 16384 bytes.
    if (pending_.empty())
        fill_to(1, Clock::now() + timeout);
    std::string got;
    got.swap(pending_);
    return got;
}

std::optional<HttpResponse> http_request(const std::string &request, int port) {
    HttpConnection connection;
    if (!connection.connect(port) || !connection.send(request))
        return std::nullopt;
    // A request that begins with "HEAD " expects no body.
    return connection.read_response(request.rfind("HEAD ", 0) == 0);
}

}  // namespace veldgard::test
