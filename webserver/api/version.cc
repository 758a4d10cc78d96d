// The server's version string: the base version and, after it, each
// component that a module added, separated by blanks.
#include <string>

#include "httpd.h"
#include "version.h"

namespace {

std::string &version_text() {
    static std::string text = SERVER_BASEVERSION;
    return text;
}

}  // namespace

API_EXPORT(const char *) ap_get_server_version(void) {
    return version_text().c_str();
}

API_EXPORT(void) ap_add_version_component(const char *component) {
    if (component == nullptr || *component == '\0')
        return;
    version_text() += ' ';
    version_text() += component;
}

namespace httpd {

void reset_version() {
    version_text() = SERVER_BASEVERSION;
}

}  // namespace httpd
