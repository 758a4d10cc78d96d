#include "word_search.h"

#include <algorithm>
#include <cstring>

#include "scan_path.h"
#include "short_text.h"

#ifdef VREL_VECTOR_CODE
#include <immintrin.h>
#endif

namespace vrel {

namespace {

constexpr int hash_bits = 16;

constexpr uint32_t hash_multiplier = 0x9E3779B1u;

uint32_t hash_of(uint32_t gram) {
    return (gram * hash_multiplier) >> (32 - hash_bits);
}

// The first count (1 to 4) bytes as one little-endian number.
uint32_t gram_of(const unsigned char *bytes, size_t count) {
    uint32_t gram = 0;
    for (size_t i = 0; i < count; ++i) {
        gram |= uint32_t{bytes[i]} << (8 * i);
    }
    return gram;
}

// Four bytes as gram_of reads them, in one load where the order allows.
uint32_t four_bytes(const unsigned char *bytes) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t gram;
    memcpy(&gram, bytes, sizeof gram);
    return gram;
#else
    return gram_of(bytes, 4);
#endif
}

const unsigned char *as_bytes(const char *text) {
    return reinterpret_cast<const unsigned char *>(text);
}

}  // namespace

WordSearch::WordSearch(const char *const *words, int count) {
    sources_.assign(words, words + (count > 0 ? count : 0));
    for (const char *word : sources_) {
        words_.emplace_back(word);
        has_empty_ = has_empty_ || words_.back().empty();
    }
    if (has_empty_ || words_.empty()) {
        return;
    }
    shortest_ = std::min_element(words_.begin(), words_.end(), [](const auto &a, const auto &b) {
                    return a.size() < b.size();
                })->size();
    gram_ = std::min<size_t>(shortest_, 4);
    bitmap_.assign((size_t{1} << hash_bits) / 64, 0);
    for (size_t w = 0; w < words_.size(); ++w) {
        const uint32_t hash = hash_of(gram_of(as_bytes(words_[w].c_str()), gram_));
        entries_.push_back({hash, static_cast<uint32_t>(w)});
        bitmap_[hash / 64] |= uint64_t{1} << (hash % 64);
        add_pair(words_[w]);
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry &a, const Entry &b) { return a.hash < b.hash; });
}

void WordSearch::add_pair(const std::string &word) {
    const Pair pair = {static_cast<unsigned char>(word[0]),
                       word.size() > 1 ? static_cast<unsigned char>(word[1]) : uint8_t{0},
                       word.size() == 1};
    const bool known = std::any_of(pairs_.begin(), pairs_.end(), [&](const Pair &p) {
        return p.first == pair.first && p.any_second == pair.any_second &&
               (p.any_second || p.second == pair.second);
    });
    if (known) {
        return;
    }
    if (pairs_.size() < max_pairs) {
        const auto bit = static_cast<unsigned char>(1u << pairs_.size());
        pair_nibbles_[0][pair.first & 0x0F] |= bit;
        pair_nibbles_[1][pair.first >> 4] |= bit;
        for (int nibble = 0; nibble < 16; ++nibble) {
            const bool low = pair.any_second || (pair.second & 0x0F) == nibble;
            const bool high = pair.any_second || pair.second >> 4 == nibble;
            pair_nibbles_[2][nibble] |= low ? bit : 0;
            pair_nibbles_[3][nibble] |= high ? bit : 0;
        }
    }
    pairs_.push_back(pair);
    few_pairs_ = pairs_.size() <= max_pairs;
}

bool WordSearch::built_from(const char *const *words, int count) const {
    if (count != static_cast<int>(sources_.size())) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (sources_[static_cast<size_t>(i)] != words[i]) {
            return false;
        }
    }
    return true;
}

bool WordSearch::finds(const char *text, size_t n) const {
    if (has_empty_) {
        return true;  // strstr finds an empty word at the start of any text
    }
    if (words_.empty()) {
        return false;
    }
    if (n < shortest_) {
        return false;
    }
#ifdef VREL_VECTOR_CODE
    if (scan_path() == ScanPath::avx2) {
        if (few_pairs_ && n >= 8) {
            return finds_by_pairs(as_bytes(text), n);
        }
        return finds_by_hashes(as_bytes(text), n);
    }
#endif
    return finds_by_bitmap(as_bytes(text), n, 0);
}

// The gram of the text at i, where i + gram_ <= n. Four bytes are read
// at once where the text's NUL is the last of them or lies further on.
uint32_t WordSearch::gram_at(const unsigned char *text, size_t n, size_t i) const {
    if (i + 4 > n + 1) {
        return gram_of(text + i, gram_);
    }
    const uint32_t gram = four_bytes(text + i);
    return gram_ == 4 ? gram : gram & ((uint32_t{1} << (8 * gram_)) - 1);
}

bool WordSearch::word_at(const unsigned char *text, size_t n, size_t i) const {
    const uint32_t hash = hash_of(gram_at(text, n, i));
    auto entry = std::lower_bound(entries_.begin(), entries_.end(), hash,
                                  [](const Entry &e, uint32_t h) { return e.hash < h; });
    for (; entry != entries_.end() && entry->hash == hash; ++entry) {
        const std::string &word = words_[entry->word];
        if (word.size() <= n - i && memcmp(text + i, word.data(), word.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool WordSearch::finds_by_bitmap(const unsigned char *text, size_t n, size_t from) const {
    const size_t last = n - shortest_;
    const uint64_t *bitmap = bitmap_.data();
    const uint32_t mask = gram_ == 4 ? ~uint32_t{0} : (uint32_t{1} << (8 * gram_)) - 1;
    // Four bytes are read at once while the NUL is the last of them or
    // lies further on.
    const size_t wide_end = n >= 3 ? std::min(last + 1, n - 2) : 0;
    const auto bit = [bitmap](uint32_t hash) { return bitmap[hash / 64] >> (hash % 64) & 1; };
    const auto hash_at = [text, mask](size_t i) { return hash_of(four_bytes(text + i) & mask); };
    size_t i = from;
    // Four places a round, tested together; the rare round with a set bit
    // looks at each of them.
    for (; i + 4 <= wide_end; i += 4) {
        const uint32_t hashes[4] = {hash_at(i), hash_at(i + 1), hash_at(i + 2), hash_at(i + 3)};
        if ((bit(hashes[0]) | bit(hashes[1]) | bit(hashes[2]) | bit(hashes[3])) == 0) {
            continue;
        }
        for (size_t k = 0; k < 4; ++k) {
            if (bit(hashes[k]) != 0 && word_at(text, n, i + k)) {
                return true;
            }
        }
    }
    for (; i < wide_end; ++i) {
        if (bit(hash_at(i)) != 0 && word_at(text, n, i)) {
            return true;
        }
    }
    for (; i <= last; ++i) {
        if (bit(hash_of(gram_of(text + i, gram_))) != 0 && word_at(text, n, i)) {
            return true;
        }
    }
    return false;
}

#ifdef VREL_VECTOR_CODE

namespace {

// The pairs' nibble tables, for both lanes: each bit stands for one pair,
// so a byte passes a position's two tables for a pair exactly when it is
// that pair's byte there.
struct PairTables {
    __m256i first_low, first_high, second_low, second_high, low_nibble;
};

__attribute__((target("avx2"))) inline __m256i broadcast(const unsigned char *table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table)));
}

__attribute__((target("avx2"))) inline __m256i pairs_of(const PairTables &t, __m256i low_table,
                                                        __m256i high_table, __m256i bytes) {
    const __m256i low = _mm256_and_si256(bytes, t.low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), t.low_nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(low_table, low),
                            _mm256_shuffle_epi8(high_table, high));
}

// One bit per place of the 32 at bytes where a leading pair begins; bytes
// holds 33 readable bytes.
__attribute__((target("avx2"))) inline uint32_t pair_places(const PairTables &t,
                                                            const unsigned char *bytes) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 1));
    const __m256i both = _mm256_and_si256(pairs_of(t, t.first_low, t.first_high, here),
                                          pairs_of(t, t.second_low, t.second_high, next));
    return ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(both, _mm256_setzero_si256())));
}

// The same for the width (16 or 8) places at bytes, which holds width + 1
// readable bytes.
__attribute__((target("avx2"))) inline uint32_t pair_places_few(const PairTables &t,
                                                                const unsigned char *bytes,
                                                                size_t width) {
    const auto *at = reinterpret_cast<const __m128i *>(bytes);
    const auto *after = reinterpret_cast<const __m128i *>(bytes + 1);
    const __m256i here =
        _mm256_castsi128_si256(width == 16 ? _mm_loadu_si128(at) : _mm_loadl_epi64(at));
    const __m256i next =
        _mm256_castsi128_si256(width == 16 ? _mm_loadu_si128(after) : _mm_loadl_epi64(after));
    const __m256i both = _mm256_and_si256(pairs_of(t, t.first_low, t.first_high, here),
                                          pairs_of(t, t.second_low, t.second_high, next));
    return ~static_cast<uint32_t>(
               _mm256_movemask_epi8(_mm256_cmpeq_epi8(both, _mm256_setzero_si256()))) &
           ((1u << width) - 1);
}

// The places of a text of n bytes, 8 to 31, in one test; each lane's next
// bytes end at the NUL at the latest.
__attribute__((target("avx2"))) inline uint32_t pair_places_short(const PairTables &t,
                                                                  const unsigned char *text,
                                                                  size_t n) {
    const __m256i here = short_text_lanes(text, n);
    const __m256i next = short_text_lanes(text + 1, n);
    const __m256i both = _mm256_and_si256(pairs_of(t, t.first_low, t.first_high, here),
                                          pairs_of(t, t.second_low, t.second_high, next));
    const uint32_t places = ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(both, _mm256_setzero_si256())));
    return short_text_places(places, n);
}

}  // namespace

__attribute__((target("avx2"))) bool WordSearch::finds_by_pairs(const unsigned char *text,
                                                                size_t n) const {
    const PairTables t = {broadcast(pair_nibbles_[0]), broadcast(pair_nibbles_[1]),
                          broadcast(pair_nibbles_[2]), broadcast(pair_nibbles_[3]),
                          _mm256_set1_epi8(0x0F)};
    const size_t last = n - shortest_;
    const auto up_to_last = [last](size_t i, uint32_t places) {
        return last - i < 31 ? places & ((uint32_t{1} << (last - i + 1)) - 1) : places;
    };
    const auto any_word = [&](size_t i, uint32_t places) {
        for (places = up_to_last(i, places); places != 0; places &= places - 1) {
            if (word_at(text, n, i + static_cast<size_t>(__builtin_ctz(places)))) {
                return true;
            }
        }
        return false;
    };
    if (n < 32) {
        return any_word(0, pair_places_short(t, text, n));
    }
    size_t i = 0;
    for (; i + 32 <= n && i <= last; i += 32) {
        if (any_word(i, pair_places(t, text + i))) {
            return true;
        }
    }
    for (size_t width = 16; width >= 8; width /= 2) {
        for (; i + width <= n && i <= last; i += width) {
            if (any_word(i, pair_places_few(t, text + i, width))) {
                return true;
            }
        }
    }
    if (i > last) {
        return false;
    }
    // The rest, from the bytes that end with the NUL.
    const size_t width = n >= 16 ? 16 : 8;
    const size_t base = n - width;
    if (any_word(i, pair_places_few(t, text + base, width) >> (i - base))) {
        return true;
    }
    return false;
}

namespace {

// What finds_by_hashes tests with: the gram mask, the hash's multiplier,
// and the bitmap, whose bit h is bit h % 32 of its 32-bit word h / 32 in
// the processor's little-endian order.
struct HashTables {
    __m256i mask, multiplier, low_five, one;
    const int *words;
};

// One bit per lane of the eight four-byte loads at at, each gram hashed as
// hash_of does: set where the bitmap holds the hash.
__attribute__((target("avx2"))) inline uint32_t hashed_places(const HashTables &t,
                                                              const unsigned char *at) {
    const __m256i grams =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), t.mask);
    const __m256i hashes =
        _mm256_srli_epi32(_mm256_mullo_epi32(grams, t.multiplier), 32 - hash_bits);
    const __m256i fetched = _mm256_i32gather_epi32(t.words, _mm256_srli_epi32(hashes, 5), 4);
    const __m256i bits =
        _mm256_and_si256(fetched, _mm256_sllv_epi32(t.one, _mm256_and_si256(hashes, t.low_five)));
    const __m256i unset = _mm256_cmpeq_epi32(bits, _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(unset))) & 0xFF;
}

}  // namespace

// The bitmap's test of finds_by_bitmap for 32 places a round: the load at
// i + j gives the grams of the places i + j + 4k in its lanes k. The places
// that the rounds leave go to finds_by_bitmap.
__attribute__((target("avx2"))) bool WordSearch::finds_by_hashes(const unsigned char *text,
                                                                 size_t n) const {
    const HashTables t = {
        _mm256_set1_epi32(
            static_cast<int>(gram_ == 4 ? ~uint32_t{0} : (uint32_t{1} << (8 * gram_)) - 1)),
        _mm256_set1_epi32(static_cast<int>(hash_multiplier)), _mm256_set1_epi32(31),
        _mm256_set1_epi32(1), reinterpret_cast<const int *>(bitmap_.data())};
    const size_t last = n - shortest_;
    size_t i = 0;
    // The loads end at i + 34, at the NUL at the latest.
    for (; i + 34 <= n && i <= last; i += 32) {
        uint32_t places = hashed_places(t, text + i) | hashed_places(t, text + i + 1) << 8 |
                          hashed_places(t, text + i + 2) << 16 |
                          hashed_places(t, text + i + 3) << 24;
        for (; places != 0; places &= places - 1) {
            const auto bit = static_cast<size_t>(__builtin_ctz(places));
            const size_t at = i + bit / 8 + 4 * (bit % 8);
            if (at <= last && word_at(text, n, at)) {
                return true;
            }
        }
    }
    return i <= last && finds_by_bitmap(text, n, i);
}

#endif

}  // namespace vrel
