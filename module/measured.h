// The content checks and the decoder on a text whose length the caller has
// measured: n bytes, then the NUL at text[n]. Each answers exactly as its
// exported function (checks.h, decode.h) does for the same text; the
// inspection measures each text once and passes its length to every check
// and limit.
#ifndef VREL_MEASURED_H
#define VREL_MEASURED_H

#include <cstddef>

namespace vrel {

int check_printable(const char *text, size_t n);
int check_shellcode(const char *text, size_t n);
int check_dotdot(const char *text, size_t n);
int check_forbidden_words(const char *text, size_t n);

// Decodes the n bytes in place as urldecode_post does (data[n] is 0) and
// returns the decoded text's length.
size_t decode(char *data, size_t n);

}  // namespace vrel

#endif
