// Values that go into command lines for /bin/sh.

#include "shell_quote.h"

#include <algorithm>
#include <cstring>

namespace veldgard {

namespace {

bool is_literal(char c) {
    // The '\0' test matters: strchr finds the terminator when asked for '\0', which would count it
    // as literal.
    static const char punctuation[] = "@%+=:,./-_";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(punctuation, c) != nullptr);
}

}  // namespace

std::string shell_quote(const std::string &value) {
    // An empty value is quoted, so it still makes one word: ''.
    if (!value.empty() && std::all_of(value.begin(), value.end(), is_literal)) {
        return value;
    }
    std::string quoted = "'";
    for (char c : value) {
        // A quote closes the quoting, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace veldgard
