// Percent-decoding in place, in a single pass. A plus sign stays a plus
// sign, %00 is never decoded, and anything that is not a plain %XX escape
// is copied as written, so the result never holds a NUL inside.
//
// Both decoders run one loop over counted data. The vector path finds the
// next "%" or NUL 32 bytes at a time and moves the plain bytes before it in
// blocks; the bytes that escape decoding touches are the same as in the
// byte-wise path, so the whole buffer ends the same, leftovers included.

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

// What ishexc and toupper answer for each byte, and the value of each hex
// digit once upper-cased, taken from the locale when the tables are built
// (at init; the module never sets a locale, see the printable set in
// checks.cc).
struct DecodeTables {
    bool hex[256];
    char upper[256];
    unsigned char value[256];
    DecodeTables() {
        for (int byte = 0; byte < 256; ++byte) {
            hex[byte] = ishexc(byte) != 0;
            upper[byte] = ::upper(static_cast<char>(byte));
            value[byte] = static_cast<unsigned char>(hex[byte] ? hex_value(upper[byte]) : 0);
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

constexpr size_t block = 32;
constexpr size_t window = 64;

// The places of "%" and NUL among the 64 bytes at data, as bits.
__attribute__((target("avx2"))) inline uint64_t specials(const char *data) {
    const __m256i percent = _mm256_set1_epi8('%');
    const __m256i nul = _mm256_setzero_si256();
    uint64_t places = 0;
    for (size_t half = 0; half < window; half += block) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + half));
        const __m256i hit =
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, percent), _mm256_cmpeq_epi8(bytes, nul));
        places |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(hit))} << half;
    }
    return places;
}

// Moves the count plain bytes at in to out. Whole blocks are stored only
// where that cannot reach the input not yet read (the gap is a block wide)
// nor leave bytes after the final NUL (three blocks of input remain after
// the count, so a block of output follows and overwrites what a last block
// stored beyond them).
__attribute__((target("avx2"))) inline void move_plain(char *data, size_t n, size_t in, size_t out,
                                                       size_t count) {
    if (out == in || count == 0) {
        return;
    }
    if (in - out < block || n - in < count + 3 * block) {
        memmove(data + out, data + in, count);
        return;
    }
    for (size_t done = 0; done < count; done += block) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + in + done));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(data + out + done), bytes);
    }
}

// The "%" and NUL places of a 64-byte window are found at once, from the
// bytes as they came: decoding writes only behind the read position and
// upper-cases hex digits, which are neither. The steps then go from place
// to place, the plain bytes between them moved in blocks.
__attribute__((target("avx2"))) size_t decode_blocks(const DecodeTables &t, char *data, size_t n) {
    size_t in = 0;
    size_t out = 0;
    while (n - in >= window) {
        const size_t base = in;
        const size_t end = base + window;
        for (uint64_t places = specials(data + base); places != 0; places &= places - 1) {
            const size_t place = base + static_cast<size_t>(__builtin_ctzll(places));
            move_plain(data, n, in, out, place - in);
            out += place - in;
            in = place + step(t, data, place, out);
            ++out;
        }
        if (in < end) {
            move_plain(data, n, in, out, end - in);
            out += end - in;
            in = end;
        }
    }
    return decode_bytes(t, data, n, in, out);
}

#endif

}  // namespace

size_t vrel::decode(char *data, size_t n) {
    const DecodeTables &t = decode_tables;
#ifdef VREL_VECTOR_CODE
    if (vrel::scan_path() == vrel::ScanPath::avx2) {
        return decode_blocks(t, data, n);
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
