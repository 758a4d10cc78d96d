// The content checks: each looks at one text from a request and answers 1
// for a finding, 0 for a clean text. Each reads only its own protection's
// settings and keeps no state.

#include <cctype>
#include <cstring>
#include <strings.h>

#include "checks.h"
#include "settings.h"

namespace {

// Two dots and a separator, each of the three optionally behind a
// backslash: the forms ending in a slash, then those ending in a backslash.
const char *const traversals[] = {
    "../",  "\\../",  ".\\./",  "..\\/",  "\\.\\./",  "\\..\\/",  ".\\.\\/",  "\\.\\.\\/",
    "..\\", "\\..\\", ".\\.\\", "..\\\\", "\\.\\.\\", "\\..\\\\", ".\\.\\\\", "\\.\\.\\\\",
};

// Whether the text, of which left bytes remain, begins with the count
// first bytes of the row.
bool begins_with(const unsigned char *text, size_t left, const char *bytes, int count) {
    if (count < 0 || static_cast<size_t>(count) > left) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (text[i] != static_cast<unsigned char>(bytes[i])) {
            return false;
        }
    }
    return true;
}

bool row_matches(const junk_instruction &row, const unsigned char *text, size_t left) {
    if (!row.active) {
        return false;
    }
    switch (row.match_mode) {
        case 0:
            return begins_with(text, left, row.bytes, row.length);
        case 1:
            return begins_with(text, left, row.bytes, row.prefix_length);
        default:
            return false;
    }
}

// The first active row that matches the text here, or null.
const junk_instruction *junk_at(const unsigned char *text, size_t left) {
    for (const junk_instruction &row : intel_njunk) {
        if (row_matches(row, text, left)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

int vrel_check_method(const char *method) {
    if (vrel_conf.method_enabled == 0) {
        return 0;
    }
    for (int i = 0; i < vrel_conf.method_count; ++i) {
        if (strcasecmp(method, vrel_conf.methods[i]) == 0) {
            return 0;
        }
    }
    return 1;
}

int vrel_check_printable(const char *text) {
    if (vrel_conf.printable_enabled == 0) {
        return 0;
    }
    for (const char *c = text; *c != '\0'; ++c) {
        if (!isprint(static_cast<unsigned char>(*c))) {
            return 1;
        }
    }
    return 0;
}

// Counts consecutive junk instructions; the run is a finding when its count
// reaches the threshold exactly (so a threshold of 0 is met by the first
// byte outside the set, and a negative one never).
int vrel_check_shellcode(const char *text) {
    if (vrel_conf.shellcodes_enabled == 0) {
        return 0;
    }
    const long long threshold = vrel_conf.nop_number;
    const size_t length = strlen(text);
    if (static_cast<long long>(length) < threshold) {
        return 0;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    long long run = 0;
    size_t position = 0;
    while (position < length) {
        const junk_instruction *row = junk_at(bytes + position, length - position);
        if (row != nullptr) {
            ++run;
            position += static_cast<size_t>(row->length);
        } else {
            run = 0;
            ++position;
        }
        if (run == threshold) {
            return 1;
        }
    }
    return 0;
}

int vrel_check_dotdot(const char *text) {
    if (vrel_conf.dotdot_enabled != 1) {
        return 0;
    }
    for (const char *pattern : traversals) {
        if (strstr(text, pattern) != nullptr) {
            return 1;
        }
    }
    return 0;
}

int vrel_check_forbidden_words(const char *text) {
    if (vrel_conf.fwords_enabled != 1) {
        return 0;
    }
    for (int i = 0; i < vrel_conf.word_count; ++i) {
        if (strstr(text, vrel_conf.words[i]) != nullptr) {
            return 1;
        }
    }
    return 0;
}
