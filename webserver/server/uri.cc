/*
 * Turns a request target's raw path into the path modules see: unescape_path decodes %-escapes
 * into a copy and reports any fault only after the whole path is copied, and remove_dot_segments
 * then drops "." segments before "xx/.." pairs, each found by searching for "./" or "../" and
 * acted on only where it begins a segment.
 */
#include <cctype>

#include "httpd.h"
#include "uri.h"

namespace httpd {

namespace {

// Callers check both digits with isxdigit first, so a non-digit here is one of a-f or A-F.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

bool starts_segment(const std::string &path, size_t at) {
    return at == 0 || path[at - 1] == '/';
}

// Where the segment before the one at `at` begins (0 when there is none).
size_t previous_segment(const std::string &path, size_t at) {
    if (at < 2)
        return 0;
    size_t slash = path.rfind('/', at - 2);
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

int unescape_path(std::string &path) {
    bool bad_escape = false;
    bool bad_path = false;
    std::string decoded;
    decoded.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // A '%' without two hex digits after it is kept as it stands and decoding goes on; the 400
        // comes after the whole path is copied.
        if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            bad_escape = true;
            decoded += path[i];
            continue;
        }
        char c = static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
        if (c == '/' || c == '\0')
            bad_path = true;
        decoded += c;
        i += 2;
    }
    path = decoded;
    if (bad_escape)
        return HTTP_BAD_REQUEST;
    if (bad_path)
        return HTTP_NOT_FOUND;
    return 0;
}

void remove_dot_segments(std::string &path) {
    for (size_t at = 0; (at = path.find("./", at)) != std::string::npos;) {
        if (starts_segment(path, at)) {
            path.erase(at, 2);
        } else {
            ++at;
        }
    }
    if (path.size() >= 1 && path.back() == '.' && starts_segment(path, path.size() - 1)) {
        path.pop_back();
    }
    for (size_t at = 0; (at = path.find("../", at)) != std::string::npos;) {
        if (!starts_segment(path, at)) {
            ++at;
            continue;
        }
        // For "/a/../b", at is 3, start is 1, and five bytes go, leaving "/b"; the search then
        // resumes at start.
        size_t start = previous_segment(path, at);
        path.erase(start, at + 3 - start);
        at = start;
    }
    size_t size = path.size();
    if (size >= 2 && path.compare(size - 2, 2, "..") == 0 && starts_segment(path, size - 2)) {
        path.erase(previous_segment(path, size - 2));
    }
}

}  // namespace httpd
