#include "word_search.h"

#include <algorithm>
#include <cstring>

#include "scan_path.h"

#ifdef VREL_VECTOR_CODE
#include <immintrin.h>
#endif

namespace vrel {

namespace {

constexpr int hash_bits = 16;

uint32_t hash_of(uint32_t gram) {
    return (gram * 0x9E3779B1u) >> (32 - hash_bits);
}

// The first count (1 to 4) bytes as one little-endian number.
uint32_t gram_of(const unsigned char *bytes, size_t count) {
    uint32_t gram = 0;
    for (size_t i = 0; i < count; ++i) {
        gram |= uint32_t{bytes[i]} << (8 * i);
    }
    return gram;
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
    if (!known) {
        pairs_.push_back(pair);
    }
    few_pairs_ = pairs_.size() <= max_pairs;
}

bool WordSearch::built_from(const char *const *words, int count) const {
    const size_t entries = count > 0 ? static_cast<size_t>(count) : 0;
    return entries == sources_.size() && std::equal(sources_.begin(), sources_.end(), words);
}

bool WordSearch::finds(const char *text) const {
    if (has_empty_) {
        return true;  // strstr finds an empty word at the start of any text
    }
    if (words_.empty()) {
        return false;
    }
    const size_t n = strlen(text);
    if (n < shortest_) {
        return false;
    }
#ifdef VREL_VECTOR_CODE
    if (few_pairs_ && scan_path() == ScanPath::avx2) {
        return finds_by_pairs(as_bytes(text), n);
    }
#endif
    return finds_by_bitmap(as_bytes(text), n);
}

// The gram of the text at i, where i + gram_ <= n. Four bytes are read
// at once where the text's NUL is the last of them or lies further on.
uint32_t WordSearch::gram_at(const unsigned char *text, size_t n, size_t i) const {
    if (i + 4 > n + 1) {
        return gram_of(text + i, gram_);
    }
    uint32_t gram;
    memcpy(&gram, text + i, sizeof gram);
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

bool WordSearch::finds_by_bitmap(const unsigned char *text, size_t n) const {
    const size_t last = n - shortest_;
    for (size_t i = 0; i <= last; ++i) {
        const uint32_t hash = hash_of(gram_at(text, n, i));
        if ((bitmap_[hash / 64] >> (hash % 64) & 1) != 0 && word_at(text, n, i)) {
            return true;
        }
    }
    return false;
}

#ifdef VREL_VECTOR_CODE

namespace {

struct PairVectors {
    size_t count;
    __m256i first[WordSearch::max_pairs];
    __m256i second[WordSearch::max_pairs];
    bool any_second[WordSearch::max_pairs];
};

// One bit per place of the 32 at bytes where a leading pair begins; bytes
// holds 33 readable bytes.
__attribute__((target("avx2"))) inline uint32_t pair_places(const PairVectors &v,
                                                            const unsigned char *bytes) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 1));
    __m256i places = _mm256_setzero_si256();
    for (size_t k = 0; k < v.count; ++k) {
        __m256i hit = _mm256_cmpeq_epi8(here, v.first[k]);
        if (!v.any_second[k]) {
            hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(next, v.second[k]));
        }
        places = _mm256_or_si256(places, hit);
    }
    return static_cast<uint32_t>(_mm256_movemask_epi8(places));
}

}  // namespace

__attribute__((target("avx2"))) bool WordSearch::finds_by_pairs(const unsigned char *text,
                                                                size_t n) const {
    PairVectors v;
    v.count = pairs_.size();
    for (size_t k = 0; k < v.count; ++k) {
        v.first[k] = _mm256_set1_epi8(static_cast<char>(pairs_[k].first));
        v.second[k] = _mm256_set1_epi8(static_cast<char>(pairs_[k].second));
        v.any_second[k] = pairs_[k].any_second;
    }
    const size_t last = n - shortest_;
    for (size_t i = 0; i <= last; i += 32) {
        uint32_t places;
        if (i + 32 <= n) {
            places = pair_places(v, text + i);
        } else {
            // The rest and its NUL, from a copy that can be read 33 bytes far.
            unsigned char copy[64] = {};
            memcpy(copy, text + i, n + 1 - i);
            places = pair_places(v, copy);
        }
        if (last - i < 31) {
            places &= (uint32_t{1} << (last - i + 1)) - 1;
        }
        for (; places != 0; places &= places - 1) {
            if (word_at(text, n, i + static_cast<size_t>(__builtin_ctz(places)))) {
                return true;
            }
        }
    }
    return false;
}

#endif

}  // namespace vrel
