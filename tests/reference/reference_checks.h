// The content checks and the decoders as their rules are written, step by
// step: row by row over the junk table, isprint byte by byte, one strstr per
// traversal form and per word, and the decoders' single byte-wise pass. The
// module's fast paths must answer exactly as these do; the differential
// tests, the fuzz targets and the benchmarks compare them.
#ifndef VELDGARD_TESTS_MODULE_REFERENCE_CHECKS_H
#define VELDGARD_TESTS_MODULE_REFERENCE_CHECKS_H

#include <cstddef>

#include "checks.h"

namespace reference {

// Each reads its protection's switch (and threshold or words) from vrel_conf.
int printable(const char *text);
int shellcode(const char *text);
// The same scan over any table of rows.
int shellcode(const char *text, const junk_instruction *rows, size_t count);
int dotdot(const char *text);
int forbidden_words(const char *text);

int ishexc(int c);
char x2c(char *what);
void urldecode(char *text);
// data holds a 0 byte after its length bytes.
void urldecode_post(char *data, int length);

}  // namespace reference

#endif
