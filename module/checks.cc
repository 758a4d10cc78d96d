// The content checks: each looks at one text from a request and answers 1
// for a finding, 0 for a clean text. Each reads only its own protection's
// settings and keeps no state between calls; the tables that they scan with
// are derived once per init (prepare.h).

#include <cctype>
#include <cstring>
#include <iterator>
#include <new>
#include <strings.h>

#include "checks.h"
#include "junk_scan.h"
#include "measured.h"
#include "prepare.h"
#include "settings.h"
#include "word_search.h"

namespace {

// Two dots and a separator, each of the three optionally behind a
// backslash: the forms ending in a slash, then those ending in a backslash.
const char *const traversal_forms[] = {
    "../",  "\\../",  ".\\./",  "..\\/",  "\\.\\./",  "\\..\\/",  ".\\.\\/",  "\\.\\.\\/",
    "..\\", "\\..\\", ".\\.\\", "..\\\\", "\\.\\.\\", "\\..\\\\", ".\\.\\\\", "\\.\\.\\\\",
};

// The printable set is what isprint answers for each byte in the locale
// that the process has when the tables are built: at the module's init, in
// the server's parent, before the children that inherit it exist. The
// module never sets a locale and nothing in the server changes it while
// requests are served, so a request meets the same locale and the set
// answers as isprint would. A process that changes its locale later must
// call prepare_checks() again (as every init does) for the set to follow.
vrel::ByteSet printable_set() {
    vrel::ByteSet set;
    for (int byte = 0; byte < 256; ++byte) {
        if (isprint(byte)) {
            set.add(static_cast<unsigned char>(byte));
        }
    }
    return set;
}

struct Prepared {
    vrel::ByteSet printable = printable_set();
    vrel::JunkScan junk{intel_njunk, VREL_JUNK_ROWS};
    vrel::WordSearch traversals{traversal_forms, static_cast<int>(std::size(traversal_forms))};
    vrel::WordSearch words{vrel_conf.words, vrel_conf.word_count};
};

// Built when the module is loaded, and again at every init.
Prepared tables;

const Prepared &prepared() {
    return tables;
}

const unsigned char *as_bytes(const char *text) {
    return reinterpret_cast<const unsigned char *>(text);
}

// The words' search serves the list it was built from; a list set since
// the last init is searched word by word.
bool holds_word(const char *text, size_t n) {
    const vrel::WordSearch &search = prepared().words;
    if (search.built_from(vrel_conf.words, vrel_conf.word_count)) {
        return search.finds(text, n);
    }
    for (int i = 0; i < vrel_conf.word_count; ++i) {
        if (strstr(text, vrel_conf.words[i]) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

void vrel::prepare_checks() {
    try {
        tables = Prepared{};
    } catch (const std::bad_alloc &) {
        // The old tables stay: a word list that they were not built from
        // is then searched word by word.
    }
}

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

int vrel::check_printable(const char *text, size_t n) {
    if (vrel_conf.printable_enabled == 0) {
        return 0;
    }
    return prepared().printable.first_outside(as_bytes(text), n) < n ? 1 : 0;
}

int vrel::check_shellcode(const char *text, size_t n) {
    if (vrel_conf.shellcodes_enabled == 0) {
        return 0;
    }
    return prepared().junk.finds(text, n, vrel_conf.nop_number) ? 1 : 0;
}

int vrel::check_dotdot(const char *text, size_t n) {
    if (vrel_conf.dotdot_enabled != 1) {
        return 0;
    }
    return prepared().traversals.finds(text, n) ? 1 : 0;
}

int vrel::check_forbidden_words(const char *text, size_t n) {
    if (vrel_conf.fwords_enabled != 1) {
        return 0;
    }
    return holds_word(text, n) ? 1 : 0;
}

int vrel_check_printable(const char *text) {
    return vrel::check_printable(text, strlen(text));
}

int vrel_check_shellcode(const char *text) {
    return vrel::check_shellcode(text, strlen(text));
}

int vrel_check_dotdot(const char *text) {
    return vrel::check_dotdot(text, strlen(text));
}

int vrel_check_forbidden_words(const char *text) {
    return vrel::check_forbidden_words(text, strlen(text));
}
