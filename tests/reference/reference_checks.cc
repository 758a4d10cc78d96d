// Literal transcriptions of the checks' and decoders' steps, kept slow and
// plain on purpose: they are what the fast paths are measured against.

#include "reference_checks.h"

#include <cctype>
#include <cstring>

#include "settings.h"

namespace reference {

namespace {

// Finding any of these sixteen byte sequences anywhere in the text counts as a hit. Their order
// only changes which strstr succeeds first, not the answer.
const char *const traversal_forms[] = {
    "../",  "\\../",  ".\\./",  "..\\/",  "\\.\\./",  "\\..\\/",  ".\\.\\/",  "\\.\\.\\/",
    "..\\", "\\..\\", ".\\.\\", "..\\\\", "\\.\\.\\", "\\..\\\\", ".\\.\\\\", "\\.\\.\\\\",
};

// Whether the text at position (left bytes remain) begins with the first
// count bytes of the row; a comparison fails where the text ends first.
bool row_begins(const unsigned char *text, size_t left, const char *bytes, int count) {
    // A negative count never matches, so a row with a negative length or prefix is skipped.
    if (count < 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (static_cast<size_t>(i) >= left || text[i] != static_cast<unsigned char>(bytes[i])) {
            return false;
        }
    }
    return true;
}

// Inactive rows never match. Mode 0 compares the row's whole length and mode 1 only its first
// prefix_length bytes. Any other mode never matches.
bool row_matches(const junk_instruction &row, const unsigned char *text, size_t left) {
    if (!row.active) {
        return false;
    }
    if (row.match_mode == 0) {
        return row_begins(text, left, row.bytes, row.length);
    }
    if (row.match_mode == 1) {
        return row_begins(text, left, row.bytes, row.prefix_length);
    }
    return false;
}

// Expects an upper-case digit; x2c upper-cases both digits before calling it.
int hex_value(char digit) {
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

// The && chain stops at the first failure, so a NUL at text[1] is never followed by a read of
// text[2]. "%00" is left undecoded as three plain bytes.
bool decodable(const char *text) {
    return text[0] == '%' && ishexc(text[1]) && ishexc(text[2]) &&
           !(text[1] == '0' && text[2] == '0');
}

}  // namespace

int printable(const char *text) {
    if (vrel_conf.printable_enabled == 0) {
        return 0;
    }
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (!isprint(static_cast<unsigned char>(text[i]))) {
            return 1;
        }
    }
    return 0;
}

int shellcode(const char *text) {
    return shellcode(text, intel_njunk, VREL_JUNK_ROWS);
}

int shellcode(const char *text, const junk_instruction *rows, size_t count) {
    if (vrel_conf.shellcodes_enabled == 0) {
        return 0;
    }
    // A text shorter than nop_number cannot hold the run, so it is rejected before scanning.
    const long long n = static_cast<long long>(strlen(text));
    if (n < vrel_conf.nop_number) {
        return 0;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    long long run = 0;
    long long position = 0;
    while (position < n) {
        // The first matching row wins. A match extends the run and skips that row's full length,
        // even in prefix mode. A byte matching no row resets the run and advances by one. With
        // nop_number 3, three consecutive matches return 1.
        const junk_instruction *winner = nullptr;
        for (size_t r = 0; r < count && winner == nullptr; ++r) {
            if (row_matches(rows[r], bytes + position, static_cast<size_t>(n - position))) {
                winner = &rows[r];
            }
        }
        if (winner != nullptr) {
            run += 1;
            position += winner->length;
        } else {
            run = 0;
            position += 1;
        }
        if (run == vrel_conf.nop_number) {
            return 1;
        }
    }
    return 0;
}

int dotdot(const char *text) {
    // Only exactly 1 switches this check on, while printable and shellcode accept any nonzero
    // value.
    if (vrel_conf.dotdot_enabled != 1) {
        return 0;
    }
    for (const char *form : traversal_forms) {
        if (strstr(text, form) != nullptr) {
            return 1;
        }
    }
    return 0;
}

int forbidden_words(const char *text) {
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

int ishexc(int c) {
    // Masking to one byte keeps negative char values in toupper's valid range.
    int digit = toupper(c & 0xFF);
    return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
}

// Writes the upper-cased digits back into the input.
char x2c(char *what) {
    what[0] = static_cast<char>(toupper(static_cast<unsigned char>(what[0])));
    what[1] = static_cast<char>(toupper(static_cast<unsigned char>(what[1])));
    return static_cast<char>(hex_value(what[0]) * 16 + hex_value(what[1]));
}

// Decodes in place: each step advances in by at least as much as out, so writes never overtake
// reads. "a%41%00" becomes "aA%00".
void urldecode(char *text) {
    size_t in = 0;
    size_t out = 0;
    while (text[in] != '\0') {
        if (decodable(text + in)) {
            text[out] = x2c(text + in + 1);
            out += 1;
            in += 3;
        } else {
            text[out] = text[in];
            out += 1;
            in += 1;
        }
    }
    text[out] = '\0';
}

// A NUL inside the data becomes 0x01, so the result stays a single C string. The final terminator
// lands at out, which is at most length: the 0 byte that the header requires after the data.
void urldecode_post(char *data, int length) {
    int in = 0;
    int out = 0;
    while (in < length) {
        if (data[in] == '\0') {
            data[out] = '\x01';
            out += 1;
            in += 1;
        } else if (decodable(data + in)) {
            data[out] = x2c(data + in + 1);
            out += 1;
            in += 3;
        } else {
            data[out] = data[in];
            out += 1;
            in += 1;
        }
    }
    data[out] = '\0';
}

}  // namespace reference
