// Percent-decoding in place, in a single pass. A plus sign stays a plus
// sign, %00 is never decoded, and anything that is not a plain %XX escape
// is copied as written, so the result never holds a NUL inside.

#include <cctype>

#include "decode.h"

namespace {

int hex_value(char digit) {
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

// Whether text holds a decodable escape: "%", two hex digits, not "00". The
// second digit is only read when the first one is a hex digit.
bool decodable_escape(const char *text) {
    return text[0] == '%' && ishexc(text[1]) && ishexc(text[2]) &&
           !(text[1] == '0' && text[2] == '0');
}

char upper(char c) {
    return static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

}  // namespace

int ishexc(int c) {
    int digit = toupper(c & 0xFF);
    return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
}

char x2c(char *what) {
    what[0] = upper(what[0]);
    what[1] = upper(what[1]);
    return static_cast<char>(hex_value(what[0]) * 16 + hex_value(what[1]));
}

void urldecode(char *text) {
    char *out = text;
    char *in = text;
    while (*in != '\0') {
        if (decodable_escape(in)) {
            *out++ = x2c(in + 1);
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

void toup(char *text) {
    for (char *c = text; *c != '\0'; ++c) {
        *c = upper(*c);
    }
}

// A NUL among the data becomes 0x01, so the result is one whole string.
void urldecode_post(char *data, int length) {
    char *out = data;
    int in = 0;
    while (in < length) {
        if (data[in] == '\0') {
            *out++ = '\x01';
            ++in;
        } else if (decodable_escape(data + in)) {
            *out++ = x2c(data + in + 1);
            in += 3;
        } else {
            *out++ = data[in++];
        }
    }
    *out = '\0';
}
