// A text of 8 to 31 bytes seen in one AVX2 vector: its first width bytes
// (16, or 8 below 16) in the lower 128-bit lane, its last width bytes in the
// upper one, so that a single test covers every byte, some of them twice.
#ifndef VREL_SHORT_TEXT_H
#define VREL_SHORT_TEXT_H

#include <cstddef>
#include <cstdint>

#include "scan_path.h"

#ifdef VREL_VECTOR_CODE
#include <immintrin.h>

namespace vrel {

inline size_t short_text_width(size_t n) {
    return n >= 16 ? 16 : 8;
}

// The lanes of the n bytes at text; no byte after them is read.
__attribute__((target("avx2"))) inline __m256i short_text_lanes(const unsigned char *text,
                                                                size_t n) {
    const size_t width = short_text_width(n);
    const auto load = [width](const unsigned char *at) {
        const auto *bytes = reinterpret_cast<const __m128i *>(at);
        return width == 16 ? _mm_loadu_si128(bytes) : _mm_loadl_epi64(bytes);
    };
    return _mm256_set_m128i(load(text + n - width), load(text));
}

// A byte mask over the lanes (as _mm256_movemask_epi8 gives it) turned
// into one bit per byte of the text, bit i for byte i.
inline uint32_t short_text_places(uint32_t lanes_mask, size_t n) {
    const size_t width = short_text_width(n);
    const uint32_t lane = (1u << width) - 1;
    return (lanes_mask & lane) | ((lanes_mask >> 16) & lane) << (n - width);
}

}  // namespace vrel

#endif

#endif
