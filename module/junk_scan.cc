#include "junk_scan.h"

#include <cstring>

namespace vrel {

namespace {

// The bytes that a row compares: all of them, or its prefix.
int compared(const junk_instruction &row) {
    return row.match_mode == 0 ? row.length : row.prefix_length;
}

// A row that is off, has an unknown mode, compares a negative count or
// more bytes than it holds (its NUL never equals a byte of the text).
bool never_matches(const junk_instruction &row) {
    if (!row.active || (row.match_mode != 0 && row.match_mode != 1)) {
        return true;
    }
    const int count = compared(row);
    return count < 0 || static_cast<size_t>(count) > strlen(row.bytes);
}

bool begins_with(const unsigned char *text, size_t left, const char *bytes, int count) {
    if (static_cast<size_t>(count) > left) {
        return false;
    }
    return memcmp(text, bytes, static_cast<size_t>(count)) == 0;
}

}  // namespace

JunkScan::JunkScan(const junk_instruction *rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const junk_instruction &row = rows[i];
        if (never_matches(row)) {
            continue;
        }
        rows_.push_back(row);
        if (compared(row) == 1 && row.length == 1) {
            junk_.add(static_cast<unsigned char>(row.bytes[0]));
        } else {
            one_byte_rows_ = false;
        }
    }
}

// Each step moves one byte, so a threshold of 0 is met by the first byte
// outside the set, a negative one never, and a positive one by a run of
// that many set bytes.
bool JunkScan::finds(const char *text, size_t n, long long threshold) const {
    if (static_cast<long long>(n) < threshold) {
        return false;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    if (!one_byte_rows_) {
        return finds_by_rows(bytes, n, threshold);
    }
    if (threshold < 0) {
        return false;
    }
    if (threshold == 0) {
        return junk_.first_outside(bytes, n) < n;
    }
    return junk_.holds_run(bytes, n, static_cast<size_t>(threshold));
}

bool JunkScan::finds_by_rows(const unsigned char *text, size_t n, long long threshold) const {
    const long long end = static_cast<long long>(n);
    long long run = 0;
    long long position = 0;
    while (position < end) {
        const junk_instruction *row =
            first_match(text + position, static_cast<size_t>(end - position));
        if (row != nullptr) {
            ++run;
            position += row->length;
        } else {
            run = 0;
            ++position;
        }
        if (run == threshold) {
            return true;
        }
    }
    return false;
}

const junk_instruction *JunkScan::first_match(const unsigned char *text, size_t left) const {
    for (const junk_instruction &row : rows_) {
        if (begins_with(text, left, row.bytes, compared(row))) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace vrel
