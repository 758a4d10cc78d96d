// A request target taken apart as the real server's parser does it: a
// target that does not start with "scheme://" is a path, whatever it holds.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "httpd.h"

namespace {

// Where the text from `from` on first meets one of stops, or its end.
const char *find_end(const char *from, const char *stops) {
    return from + std::strcspn(from, stops);
}

char *copy_of(pool *p, const char *from, const char *to) {
    return ap_pstrndup(p, from, static_cast<int>(to - from));
}

// The path, the query after a '?' and the fragment after a '#'.
void take_path(pool *p, const char *uri, uri_components *parts) {
    const char *end = find_end(uri, "?#");
    if (end != uri)
        parts->path = copy_of(p, uri, end);
    if (*end == '\0')
        return;
    if (*end == '#') {
        parts->fragment = ap_pstrdup(p, end + 1);
        return;
    }
    const char *query = end + 1;
    const char *hash = std::strchr(query, '#');
    if (hash == nullptr) {
        parts->query = ap_pstrdup(p, query);
        return;
    }
    parts->query = copy_of(p, query, hash);
    parts->fragment = ap_pstrdup(p, hash + 1);
}

// host[:port] from `from` up to `to`; false when the port holds anything
// but a number.
bool take_host(pool *p, const char *from, const char *to, uri_components *parts) {
    auto *colon = static_cast<const char *>(std::memchr(from, ':', static_cast<size_t>(to - from)));
    if (colon == nullptr) {
        parts->hostname = copy_of(p, from, to);
        return true;
    }
    parts->hostname = copy_of(p, from, colon);
    parts->port_str = copy_of(p, colon + 1, to);
    if (*parts->port_str == '\0')
        return true;
    char *end = nullptr;
    std::strtol(parts->port_str, &end, 10);
    return *end == '\0';
}

// [user[:password]@]host[:port]; the last '@' ends the user part.
bool take_hostinfo(pool *p, const char *from, const char *to, uri_components *parts) {
    parts->hostinfo = copy_of(p, from, to);
    const char *at = to;
    while (at > from && at[-1] != '@') --at;
    if (at == from)
        return take_host(p, from, to, parts);
    const char *user_end = at - 1;
    auto *colon =
        static_cast<const char *>(std::memchr(from, ':', static_cast<size_t>(user_end - from)));
    if (colon != nullptr) {
        parts->user = copy_of(p, from, colon);
        parts->password = copy_of(p, colon + 1, user_end);
    } else {
        parts->user = copy_of(p, from, user_end);
    }
    return take_host(p, at, to, parts);
}

}  // namespace

API_EXPORT(int) ap_parse_uri_components(pool *p, const char *uri, uri_components *parts) {
    *parts = uri_components{};
    const char *scheme_end = find_end(uri, ":/?#");
    if (uri[0] == '/' || scheme_end == uri || std::strncmp(scheme_end, "://", 3) != 0) {
        take_path(p, uri, parts);
        return HTTP_OK;
    }
    parts->scheme = copy_of(p, uri, scheme_end);
    const char *hostinfo = scheme_end + 3;
    const char *hostinfo_end = find_end(hostinfo, "/?#");
    if (!take_hostinfo(p, hostinfo, hostinfo_end, parts))
        return HTTP_BAD_REQUEST;
    take_path(p, hostinfo_end, parts);
    return HTTP_OK;
}
