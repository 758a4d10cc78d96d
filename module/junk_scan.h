// The shellcode scan derived from a junk-instruction table. When every row
// that can match is one byte long and compared whole, a run of junk
// instructions is a run of bytes of one set, found with the set's vector
// scan; any other table is scanned row by row, as its rows say.
#ifndef VREL_JUNK_SCAN_H
#define VREL_JUNK_SCAN_H

#include <cstddef>
#include <vector>

#include "byte_set.h"
#include "checks.h"

namespace vrel {

class JunkScan {
   public:
    JunkScan(const junk_instruction *rows, size_t count);

    // Whether the text, n bytes before its NUL, shows the threshold count of
    // junk instructions in a row, the count compared for equality after
    // each step.
    bool finds(const char *text, size_t n, long long threshold) const;
    bool by_byte_set() const { return one_byte_rows_; }

   private:
    bool finds_by_rows(const unsigned char *text, size_t n, long long threshold) const;
    const junk_instruction *first_match(const unsigned char *text, size_t left) const;

    bool one_byte_rows_ = true;
    ByteSet junk_;
    // The rows that can match anywhere, in table order.
    std::vector<junk_instruction> rows_;
};

}  // namespace vrel

#endif
