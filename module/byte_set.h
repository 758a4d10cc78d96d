// A set of byte values and the two scans made with it: the first byte
// outside the set, and whether a run of bytes inside it is long enough.
#ifndef VREL_BYTE_SET_H
#define VREL_BYTE_SET_H

#include <cstddef>
#include <cstdint>

namespace vrel {

class ByteSet {
   public:
    ByteSet() = default;
    void add(unsigned char byte);
    bool has(unsigned char byte) const { return member_[byte] != 0; }

    // The position of the first of the n bytes outside the set, or n.
    size_t first_outside(const unsigned char *bytes, size_t n) const;
    // Whether the n bytes hold run (1 or more) consecutive bytes of the set.
    bool holds_run(const unsigned char *bytes, size_t n, size_t run) const;

   private:
    uint8_t member_[256] = {};
    // For the vector code: by the byte's low four bits, one bit per value
    // of its high four bits, 0-7 in low_rows_ and 8-15 in high_rows_.
    alignas(16) uint8_t low_rows_[16] = {};
    alignas(16) uint8_t high_rows_[16] = {};
};

}  // namespace vrel

#endif
