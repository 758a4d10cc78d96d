// Whether any of a list of words occurs in a text, byte for byte, as one
// strstr per word would find it, in one pass over the text. A word's first
// bytes (up to four) select candidate places: through a vector filter on
// the words' leading byte pairs when they are few, else through a bitmap of
// hashed first bytes (on the vector path 32 places at a time, their bits
// gathered); each candidate is then compared with the words that begin
// that way.
#ifndef VREL_WORD_SEARCH_H
#define VREL_WORD_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrel {

class WordSearch {
   public:
    WordSearch() = default;
    WordSearch(const char *const *words, int count);

    // Whether the list is the one this search was built from, entry for
    // entry (the settings' words do not change between inits).
    bool built_from(const char *const *words, int count) const;
    // The text's n bytes end with its NUL at text[n].
    bool finds(const char *text, size_t n) const;

    // At most this many leading pairs go through the vector filter, one bit
    // of a byte each.
    static constexpr size_t max_pairs = 8;

   private:
    struct Pair {
        unsigned char first;
        unsigned char second;
        bool any_second;  // a one-byte word
    };
    struct Entry {
        uint32_t hash;
        uint32_t word;
    };

    uint32_t gram_at(const unsigned char *text, size_t n, size_t i) const;
    bool word_at(const unsigned char *text, size_t n, size_t i) const;
    bool finds_by_bitmap(const unsigned char *text, size_t n, size_t from) const;
    bool finds_by_hashes(const unsigned char *text, size_t n) const;
    bool finds_by_pairs(const unsigned char *text, size_t n) const;
    void add_pair(const std::string &word);

    std::vector<const char *> sources_;
    std::vector<std::string> words_;
    bool has_empty_ = false;
    size_t shortest_ = 0;
    size_t gram_ = 0;               // bytes hashed: the shortest word's length, at most 4
    std::vector<Entry> entries_;    // by hash
    std::vector<uint64_t> bitmap_;  // one bit per hash
    std::vector<Pair> pairs_;
    bool few_pairs_ = true;
    // For the vector filter, one bit per pair: by the low and the high
    // nibble of the first byte, then of the second (every nibble for a
    // one-byte word).
    unsigned char pair_nibbles_[4][16] = {};
};

}  // namespace vrel

#endif
