// Facts about the connection and the server that modules ask for, and the
// custom answers they set.
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

#include "http_core.h"
#include "http_request.h"
#include "request_state.h"
#include "response.h"

namespace {

// The values of the server's hostname_lookups setting: off, on, and on with the double check.
enum { lookups_off = 0, lookups_on = 1, lookups_double = 2 };

// The name of a numeric address, or "" when it has none.
std::string name_of_address(const char *address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Only IPv4 dotted text is looked up; null or any other text gives "".
    if (address == nullptr || inet_pton(AF_INET, address, &peer.sin_addr) != 1)
        return "";
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes getnameinfo fail when no name is found, instead of returning the address
    // as numeric text.
    int failed = getnameinfo(reinterpret_cast<sockaddr *>(&peer), sizeof peer, host, sizeof host,
                             nullptr, 0, NI_NAMEREQD);
    return failed != 0 ? "" : host;
}

// Whether name leads back to address, the check of a double lookup.
bool name_maps_back(const std::string &name, const char *address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return false;
    bool matched = false;
    // The loop stops at the first IPv4 address whose text equals address exactly.
    for (addrinfo *each = found; each != nullptr && !matched; each = each->ai_next) {
        char text[INET_ADDRSTRLEN];
        auto *in = reinterpret_cast<sockaddr_in *>(each->ai_addr);
        matched = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr &&
                  std::strcmp(text, address) == 0;
    }
    freeaddrinfo(found);
    return matched;
}

// Looks the client's name up once per connection; "" records a failure.
void look_up_remote_host(conn_rec *conn, bool double_check) {
    // A non-null remote_host, including the "" recorded for a failure, means the lookup was
    // already done for this connection, so it is never repeated.
    if (conn->remote_host != nullptr)
        return;
    std::string name = name_of_address(conn->remote_ip);
    if (double_check && !name.empty() && !name_maps_back(name, conn->remote_ip))
        name.clear();
    conn->remote_host = ap_pstrdup(conn->pool, name.c_str());
}

}  // namespace

API_EXPORT(const char *) ap_get_remote_host(conn_rec *conn, void *, int type) {
    int lookups = conn->server != nullptr ? conn->server->hostname_lookups : lookups_off;
    // REMOTE_DOUBLE_REV always looks the name up with the double check, and REMOTE_NOLOOKUP never
    // looks it up. Other types look it up only when lookups are on, with the double check when
    // they are set to double.
    bool wanted = type == REMOTE_DOUBLE_REV || (type != REMOTE_NOLOOKUP && lookups != lookups_off);
    if (wanted) {
        look_up_remote_host(conn, type == REMOTE_DOUBLE_REV || lookups == lookups_double);
    }
    bool named = conn->remote_host != nullptr && conn->remote_host[0] != '\0';
    if (named)
        return conn->remote_host;
    // Without a name, REMOTE_HOST and REMOTE_DOUBLE_REV give null; the other types fall back to
    // the numeric address.
    if (type == REMOTE_HOST || type == REMOTE_DOUBLE_REV)
        return nullptr;
    return conn->remote_ip;
}

API_EXPORT(const char *) ap_get_server_name(request_rec *r) {
    // With UseCanonicalName off, the name the request gave wins over the configured one.
    if (r->server->use_canonical_name == 0 && r->hostname != nullptr)
        return r->hostname;
    return r->server->server_hostname;
}

API_EXPORT(unsigned) ap_get_server_port(const request_rec *r) {
    return r->server->port;
}

API_EXPORT(void) ap_custom_response(request_rec *r, int status, char *string) {
    auto &responses = httpd::state_of(r).custom_responses;
    // The status is mapped before use, so setting and clearing a response use the same key; a null
    // string removes the entry.
    status = httpd::answered_status(status);
    if (string == nullptr) {
        responses.erase(status);
        return;
    }
    responses[status] = string;
}

API_EXPORT(int) ap_is_initial_req(request_rec *) {
    return 1;
}
