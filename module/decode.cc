// Percent-decoding in place, in a single pass. A plus sign stays a plus
// sign, %00 is never decoded, and anything that is not a plain %XX escape
// is copied as written, so the result never holds a NUL inside.
//
// Whether a "%" starts a decodable escape depends on the bytes as they came
// only: its digits are hex digits, never a "%", so escapes never overlap.
// The whole buffer ends as the steps leave it: the decoded text, its NUL,
// then the bytes beyond, as they came but for the digits of decodable
// escapes, which are upper-cased (nothing else is written there).
//
// The vector path decodes 64 bytes at once: it finds the decodable escapes,
// puts each one's byte in place of its "%" and 0x01 in place of each NUL,
// and packs the bytes that remain, eight at a time, by a table of shuffles.
// The bytes after the last window go the byte-wise way.

#include <cctype>
#include <cstdint>
#include <cstring>

#include "decode.h"
#include "measured.h"
#include "prepare.h"
#include "scan_path.h"

#ifdef VREL_VECTOR_CODE
#include <immintrin.h>
#endif

namespace {

int hex_value(char digit) {
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

char upper(char c) {
    return static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

bool ascii_hex_digit(int byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
           (byte >= 'a' && byte <= 'f');
}

// What ishexc and toupper answer for each byte, and the value of each hex
// digit once upper-cased, taken from the locale when the tables are built
// (at init; the module never sets a locale, see the printable set in
// checks.cc). The vector path computes digits and their cases as ASCII
// has them, so it runs only where the locale agrees.
struct DecodeTables {
    bool hex[256];
    char upper[256];
    unsigned char value[256];
    bool ascii_digits = true;
    DecodeTables() {
        for (int byte = 0; byte < 256; ++byte) {
            hex[byte] = ishexc(byte) != 0;
            upper[byte] = ::upper(static_cast<char>(byte));
            value[byte] = static_cast<unsigned char>(hex[byte] ? hex_value(upper[byte]) : 0);
            const int ascii_upper = byte >= 'a' && byte <= 'f' ? byte - 'a' + 'A' : byte;
            if (hex[byte] != ascii_hex_digit(byte) ||
                (hex[byte] && static_cast<unsigned char>(upper[byte]) != ascii_upper)) {
                ascii_digits = false;
            }
        }
    }
};

DecodeTables decode_tables;

unsigned char byte_of(char c) {
    return static_cast<unsigned char>(c);
}

// One step at in: writes its result at out and returns the count of input
// bytes taken. A decodable escape is "%", two hex digits, not "00"; the
// second digit is only read when the first one is a hex digit, and both are
// upper-cased in place, as x2c does.
inline size_t step(const DecodeTables &t, char *data, size_t in, size_t out) {
    const unsigned char c = byte_of(data[in]);
    if (c == 0) {
        data[out] = '\x01';
        return 1;
    }
    if (c == '%' && t.hex[byte_of(data[in + 1])] && t.hex[byte_of(data[in + 2])] &&
        !(data[in + 1] == '0' && data[in + 2] == '0')) {
        const unsigned char first = byte_of(data[in + 1]);
        const unsigned char second = byte_of(data[in + 2]);
        data[in + 1] = t.upper[first];
        data[in + 2] = t.upper[second];
        data[out] = static_cast<char>(t.value[first] * 16 + t.value[second]);
        return 3;
    }
    data[out] = static_cast<char>(c);
    return 1;
}

// The byte-wise loop from in and out to n; ends the text with its NUL and
// returns its length.
size_t decode_bytes(const DecodeTables &t, char *data, size_t n, size_t in, size_t out) {
    while (in < n) {
        const char c = data[in];
        if (c != '%' && c != '\0') {
            data[out++] = c;
            ++in;
            continue;
        }
        in += step(t, data, in, out);
        ++out;
    }
    data[out] = '\0';
    return out;
}

#ifdef VREL_VECTOR_CODE

constexpr size_t half = 32;
constexpr size_t window = 2 * half;
constexpr size_t group = 8;
// A window reads the two bytes after it, the digits of an escape at its
// end. Its group stores may leave up to a group of bytes past the output,
// which the output to come overwrites when the input after the window is
// enough for a group of output: two digits carried over, then three bytes
// to each output byte at worst. Else the window is packed aside and its
// output copied exactly.
constexpr size_t lookahead = 2;
constexpr size_t tail = lookahead + 3 * group;

// A byte's hex class: the sum of a part chosen by its low four bits and one
// by its high four bits. The sum has bit 7 set exactly for "0"-"9", "A"-"F"
// and "a"-"f", and then its low four bits are the digit's value: digits
// come to 0x80 + d (0xA0 + d for 1 to 6), letters to 0x89 + their low bits.
// Every other sum stays below 0x80.
alignas(16) constexpr char class_by_low[16] = {0x20, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x27,
                                               0x28, 0x29, 0,    0,    0,    0,    0,    0};
alignas(16) constexpr char class_by_high[16] = {0, 0, 0, 0x60, 0x49, 0, 0x49, 0,
                                                0, 0, 0, 0,    0,    0, 0,    0};

// For each mask of the bytes of a group that decoding drops, the shuffle
// that packs the others to the front, for a group in the low half of a
// 128-bit lane and for one in the high half; and the count that stays.
// Rows are 8 bytes, read 16 at a time (the shuffle of a group uses the
// first 8), so each table ends with a spare row.
struct GroupPacking {
    char low[257][group];
    char high[257][group];
    unsigned char kept[256];
    constexpr GroupPacking() : low{}, high{}, kept{} {
        for (int dropped = 0; dropped < 256; ++dropped) {
            int count = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if ((dropped & (1 << bit)) == 0) {
                    low[dropped][count] = static_cast<char>(bit);
                    high[dropped][count] = static_cast<char>(bit + 8);
                    ++count;
                }
            }
            kept[dropped] = static_cast<unsigned char>(count);
        }
    }
};

constexpr GroupPacking group_packing;

__attribute__((target("avx2"))) inline __m256i load(const char *at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

__attribute__((target("avx2"))) inline void store(char *at, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), bytes);
}

__attribute__((target("avx2"))) inline __m256i both_lanes(const char (&row)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(row)));
}

// The hex classes of the 32 bytes at data.
__attribute__((target("avx2"))) inline __m256i hex_classes(const char *data) {
    const __m256i bytes = load(data);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    return _mm256_add_epi8(_mm256_shuffle_epi8(both_lanes(class_by_low), low),
                           _mm256_shuffle_epi8(both_lanes(class_by_high), high));
}

// The 32 bytes one place on from first, given the 32 that follow it.
__attribute__((target("avx2"))) inline __m256i one_on(__m256i first, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(first, next, 0x21), first, 1);
}

// The 32 places at data as their steps write them: at the "%" of each
// decodable escape its byte, 0x01 for a NUL, else the byte as it came; and
// the places of the decodable escapes as bits. The classes are those of
// the bytes one and two places on.
struct SteppedHalf {
    __m256i bytes;
    uint32_t escapes;
};

__attribute__((target("avx2"))) inline SteppedHalf step_half(const char *data, __m256i first,
                                                             __m256i second) {
    const __m256i bytes = load(data);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i value = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(first, nibble), 4),
                                          _mm256_and_si256(second, nibble));
    // Bit 7 for a "%" before two hex digits; of those, "%00" alone has the
    // value 0.
    const __m256i percent_hex = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('%')),
                                                 _mm256_and_si256(first, second));
    const __m256i escape =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(value, _mm256_setzero_si256()), percent_hex);
    const __m256i plain = _mm256_max_epu8(bytes, _mm256_set1_epi8(1));
    return {_mm256_blendv_epi8(plain, value, escape),
            static_cast<uint32_t>(_mm256_movemask_epi8(escape))};
}

// Upper-cases in place the hex letters among the 32 bytes at data that the
// bits of digits mark: bit 5 is cleared where bit 6 is set.
__attribute__((target("avx2"))) inline void upper_case_digits(char *data, uint32_t digits) {
    const __m256i bytes = load(data);
    const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                                 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201));
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(digits)), byte_of_bit);
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    const __m256i letter_bit =
        _mm256_and_si256(_mm256_srli_epi16(bytes, 1), _mm256_set1_epi8(0x20));
    store(data, _mm256_andnot_si256(_mm256_and_si256(digit, letter_bit), bytes));
}

// Stores the bytes of a group that dropped does not mark, packed, at out;
// rows is the table for the group's half of the lane. Returns the new end
// of the output. The group is stored whole, so up to a group of bytes past
// the output is written too.
__attribute__((target("avx2"))) inline size_t pack_group(char *data, size_t out, __m128i lane,
                                                         const char (*rows)[group],
                                                         unsigned dropped) {
    const auto *order = reinterpret_cast<const __m128i *>(rows[dropped]);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(data + out),
                     _mm_shuffle_epi8(lane, _mm_loadu_si128(order)));
    return out + group_packing.kept[dropped];
}

// The four groups of a half by the bits of dropped.
__attribute__((target("avx2"))) inline size_t pack_half(char *data, size_t out, __m256i bytes,
                                                        uint32_t dropped) {
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    out = pack_group(data, out, low, group_packing.low, dropped & 0xFF);
    out = pack_group(data, out, low, group_packing.high, (dropped >> 8) & 0xFF);
    out = pack_group(data, out, high, group_packing.low, (dropped >> 16) & 0xFF);
    return pack_group(data, out, high, group_packing.high, dropped >> 24);
}

// Where the windows have come to: carry marks, from the next window's first
// byte, the digits of an escape that the last window's end cut.
struct Cursor {
    size_t in = 0;
    size_t out = 0;
    uint64_t carry = 0;
};

bool window_fits(size_t n, const Cursor &at) {
    return n - at.in >= window + lookahead;
}

// Whether the input after the window at the cursor is too short to
// overwrite what its last group store leaves past the output.
bool ends_the_text(size_t n, const Cursor &at) {
    return n - at.in < window + tail;
}

// Whether the decoded text might end before the bytes the next window reads
// (with the digits it carries over), whose bytes beyond the output are
// then left as they came but for upper-cased digits. The text to come is at
// the least a byte for every three of the input after those bytes. Once
// true, true for every later window; while false, the window fits.
bool may_leave_leftovers(size_t n, const Cursor &at) {
    const size_t reach = at.in + window + lookahead;
    return 3 * (reach - at.out) + reach >= n;
}

// Copies the window at the cursor if it holds no "%" and no digits carried
// over, with 0x01 for each NUL; whether it did. The output is written
// behind the input read, and whole: nothing is written past it.
__attribute__((target("avx2"))) inline bool copy_plain_window(char *data, Cursor &at) {
    const __m256i percent = _mm256_set1_epi8('%');
    const __m256i low = load(data + at.in);
    const __m256i high = load(data + at.in + half);
    const __m256i percents =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, percent), _mm256_cmpeq_epi8(high, percent));
    if (at.carry != 0 || _mm256_movemask_epi8(percents) != 0) {
        return false;
    }
    const __m256i one = _mm256_set1_epi8(1);
    store(data + at.out, _mm256_max_epu8(low, one));
    store(data + at.out + half, _mm256_max_epu8(high, one));
    at.in += window;
    at.out += window;
    return true;
}

// Decodes the window at the cursor. The output is written behind the input
// read, and each store ends before the next group's input.
template <bool leftovers>
__attribute__((target("avx2"))) inline void decode_window(char *data, size_t n, Cursor &at) {
    if (copy_plain_window(data, at)) {
        return;
    }
    char *const start = data + at.in;
    const __m256i classes = hex_classes(start + 1);
    const __m256i middle = hex_classes(start + half + 1);
    const SteppedHalf first = step_half(start, classes, one_on(classes, middle));
    const SteppedHalf second = step_half(start + half, middle, hex_classes(start + half + 2));
    const uint64_t escapes = first.escapes | uint64_t{second.escapes} << 32;
    const uint64_t digits = escapes << 1 | escapes << 2 | at.carry;
    at.carry = escapes >> 63 | escapes >> 62;
    if (leftovers) {
        upper_case_digits(start, static_cast<uint32_t>(digits));
        upper_case_digits(start + half, static_cast<uint32_t>(digits >> 32));
    }
    const uint32_t low_dropped = static_cast<uint32_t>(digits);
    const uint32_t high_dropped = static_cast<uint32_t>(digits >> 32);
    if (leftovers && ends_the_text(n, at)) {
        char aside[window + group];
        const size_t low_count = pack_half(aside, 0, first.bytes, low_dropped);
        const size_t count = pack_half(aside, low_count, second.bytes, high_dropped);
        memcpy(data + at.out, aside, count);
        at.out += count;
    } else {
        at.out = pack_half(data, at.out, first.bytes, low_dropped);
        at.out = pack_half(data, at.out, second.bytes, high_dropped);
    }
    at.in += window;
}

__attribute__((target("avx2"))) size_t decode_windows(const DecodeTables &t, char *data, size_t n) {
    Cursor at;
    while (!may_leave_leftovers(n, at)) {
        decode_window<false>(data, n, at);
    }
    while (window_fits(n, at)) {
        decode_window<true>(data, n, at);
    }
    // A plain window reads and writes its own bytes only.
    while (n - at.in >= window && copy_plain_window(data, at)) {
    }
    // The digits carried over are taken here, upper-cased as their step
    // leaves them.
    for (uint64_t digit = at.carry; digit != 0; digit >>= 1) {
        data[at.in] = t.upper[byte_of(data[at.in])];
        ++at.in;
    }
    return decode_bytes(t, data, n, at.in, at.out);
}

#endif

}  // namespace

size_t vrel::decode(char *data, size_t n) {
    const DecodeTables &t = decode_tables;
#ifdef VREL_VECTOR_CODE
    if (vrel::scan_path() == vrel::ScanPath::avx2 && t.ascii_digits) {
        return decode_windows(t, data, n);
    }
#endif
    return decode_bytes(t, data, n, 0, 0);
}

void vrel::prepare_decoding() {
    decode_tables = DecodeTables{};
}

int ishexc(int c) {
    int digit = toupper(c & 0xFF);
    return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
}

char x2c(char *what) {
    what[0] = upper(what[0]);
    what[1] = upper(what[1]);
    return static_cast<char>(hex_value(what[0]) * 16 + hex_value(what[1]));
}

// The text holds no NUL before its end, so the counted loop decodes it as
// the string decoder's steps do.
void urldecode(char *text) {
    vrel::decode(text, strlen(text));
}

void toup(char *text) {
    for (char *c = text; *c != '\0'; ++c) {
        *c = upper(*c);
    }
}

// A NUL among the data becomes 0x01, so the result is one whole string.
void urldecode_post(char *data, int length) {
    vrel::decode(data, length > 0 ? static_cast<size_t>(length) : 0);
}
