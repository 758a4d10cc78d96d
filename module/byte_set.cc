// The vector code classifies 32 bytes at a time with two table look-ups by
// each byte's low half and a bit test by its high half, so any set of the
// 256 values is exact, whatever the set is.

#include "byte_set.h"

#include "scan_path.h"
#include "short_text.h"

#ifdef VREL_VECTOR_CODE
#include <immintrin.h>
#endif

namespace vrel {

namespace {

size_t scalar_first_outside(const uint8_t *member, const unsigned char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (member[bytes[i]] == 0) {
            return i;
        }
    }
    return n;
}

bool scalar_holds_run(const uint8_t *member, const unsigned char *bytes, size_t n, size_t run) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        count = member[bytes[i]] != 0 ? count + 1 : 0;
        if (count == run) {
            return true;
        }
    }
    return false;
}

// Texts shorter than a chunk (for runs) or than 8 bytes (for the first
// byte outside) are scanned byte by byte.
constexpr size_t chunk = 64;

#ifdef VREL_VECTOR_CODE

// Whether the 64 bits hold run (1 to 64) consecutive ones: after each
// step, bit i stands for the bits i to i + have - 1.
bool ones_run(uint64_t bits, size_t run) {
    size_t have = 1;
    while (have * 2 <= run) {
        bits &= bits >> have;
        have *= 2;
    }
    if (have < run) {
        bits &= bits >> (run - have);
    }
    return bits != 0;
}

struct Classifier {
    __m256i low_rows;
    __m256i high_rows;
    __m256i bit_of_high;
    __m256i low_nibble;
};

__attribute__((target("avx2"))) Classifier classifier(const uint8_t *low_rows,
                                                      const uint8_t *high_rows) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i *>(low_rows));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i *>(high_rows));
    return {_mm256_broadcastsi128_si256(low), _mm256_broadcastsi128_si256(high),
            _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                             16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
            _mm256_set1_epi8(0x0F)};
}

// One bit per byte of the 32: set when the byte is in the set.
__attribute__((target("avx2"))) inline uint32_t members_of(const Classifier &c, __m256i b) {
    const __m256i low = _mm256_and_si256(b, c.low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), c.low_nibble);
    // The byte's top bit chooses the rows of the high values 8-15.
    const __m256i row = _mm256_blendv_epi8(_mm256_shuffle_epi8(c.low_rows, low),
                                           _mm256_shuffle_epi8(c.high_rows, low), b);
    const __m256i bit = _mm256_shuffle_epi8(c.bit_of_high, high);
    const __m256i in = _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
    return static_cast<uint32_t>(_mm256_movemask_epi8(in));
}

__attribute__((target("avx2"))) inline uint32_t members32(const Classifier &c,
                                                          const unsigned char *bytes) {
    return members_of(c, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes)));
}

// The bytes outside the set among n, 8 to 31, in one test.
__attribute__((target("avx2"))) inline uint32_t outside_short(const Classifier &c,
                                                              const unsigned char *bytes,
                                                              size_t n) {
    return short_text_places(~members_of(c, short_text_lanes(bytes, n)), n);
}

// The same for width (16 or 8) bytes, in the lower lanes.
__attribute__((target("avx2"))) inline uint32_t members_few(const Classifier &c,
                                                            const unsigned char *bytes,
                                                            size_t width) {
    const auto *at = reinterpret_cast<const __m128i *>(bytes);
    const __m128i b = width == 16 ? _mm_loadu_si128(at) : _mm_loadl_epi64(at);
    const __m128i nibble = _mm256_castsi256_si128(c.low_nibble);
    const __m128i low = _mm_and_si128(b, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), nibble);
    const __m128i row =
        _mm_blendv_epi8(_mm_shuffle_epi8(_mm256_castsi256_si128(c.low_rows), low),
                        _mm_shuffle_epi8(_mm256_castsi256_si128(c.high_rows), low), b);
    const __m128i bit = _mm_shuffle_epi8(_mm256_castsi256_si128(c.bit_of_high), high);
    const __m128i in = _mm_cmpeq_epi8(_mm_and_si128(row, bit), bit);
    return static_cast<uint32_t>(_mm_movemask_epi8(in)) & ((1u << width) - 1);
}

__attribute__((target("avx2"))) inline uint64_t members64(const Classifier &c,
                                                          const unsigned char *bytes) {
    return members32(c, bytes) | uint64_t{members32(c, bytes + 32)} << 32;
}

// The members among the count (1 to 63) bytes at the end of the n, read
// with the 64 bytes that end there (n is 64 or more).
__attribute__((target("avx2"))) uint64_t members_at_end(const Classifier &c,
                                                        const unsigned char *bytes, size_t n,
                                                        size_t count) {
    return members64(c, bytes + n - chunk) >> (chunk - count);
}

// For n of 8 or more: whole chunks, then blocks of 16 and of 8, then the
// block of 16 (or 8) that ends at the end.
__attribute__((target("avx2"))) size_t vector_first_outside(const Classifier &c,
                                                            const unsigned char *bytes, size_t n) {
    if (n < 32) {
        const uint32_t outside = outside_short(c, bytes, n);
        return outside != 0 ? static_cast<size_t>(__builtin_ctz(outside)) : n;
    }
    size_t i = 0;
    for (; i + chunk <= n; i += chunk) {
        const uint64_t outside = ~members64(c, bytes + i);
        if (outside != 0) {
            return i + static_cast<size_t>(__builtin_ctzll(outside));
        }
    }
    for (size_t width = 16; width >= 8; width /= 2) {
        for (; i + width <= n; i += width) {
            const uint32_t outside = ~members_few(c, bytes + i, width) & ((1u << width) - 1);
            if (outside != 0) {
                return i + static_cast<size_t>(__builtin_ctz(outside));
            }
        }
    }
    if (i == n) {
        return n;
    }
    const size_t width = n >= 16 ? 16 : 8;
    const uint32_t outside =
        (~members_few(c, bytes + n - width, width) & ((1u << width) - 1)) >> (width - (n - i));
    return outside != 0 ? i + static_cast<size_t>(__builtin_ctz(outside)) : n;
}

// Carries the count of set bytes that end the previous chunks; a chunk's
// breakers (bytes outside the set, and the places after the end) end it.
__attribute__((target("avx2"))) bool vector_holds_run(const Classifier &c,
                                                      const unsigned char *bytes, size_t n,
                                                      size_t run) {
    size_t carried = 0;
    for (size_t i = 0; i < n; i += chunk) {
        const size_t count = n - i < chunk ? n - i : chunk;
        const uint64_t inside =
            count == chunk ? members64(c, bytes + i) : members_at_end(c, bytes, n, count);
        const uint64_t breakers = ~inside;
        if (breakers == 0) {
            carried += chunk;
            if (carried >= run) {
                return true;
            }
            continue;
        }
        if (carried + static_cast<size_t>(__builtin_ctzll(breakers)) >= run) {
            return true;
        }
        if (run <= chunk && ones_run(inside, run)) {
            return true;
        }
        carried = static_cast<size_t>(__builtin_clzll(breakers));
    }
    return false;
}

#endif

}  // namespace

void ByteSet::add(unsigned char byte) {
    member_[byte] = 1;
    const int high = byte >> 4;
    uint8_t *rows = high < 8 ? low_rows_ : high_rows_;
    rows[byte & 0x0F] = static_cast<uint8_t>(rows[byte & 0x0F] | 1u << (high & 7));
}

size_t ByteSet::first_outside(const unsigned char *bytes, size_t n) const {
#ifdef VREL_VECTOR_CODE
    if (scan_path() == ScanPath::avx2 && n >= 8) {
        return vector_first_outside(classifier(low_rows_, high_rows_), bytes, n);
    }
#endif
    return scalar_first_outside(member_, bytes, n);
}

bool ByteSet::holds_run(const unsigned char *bytes, size_t n, size_t run) const {
    if (run > n) {
        return false;
    }
#ifdef VREL_VECTOR_CODE
    if (scan_path() == ScanPath::avx2 && n >= chunk) {
        return vector_holds_run(classifier(low_rows_, high_rows_), bytes, n, run);
    }
#endif
    return scalar_holds_run(member_, bytes, n, run);
}

}  // namespace vrel
