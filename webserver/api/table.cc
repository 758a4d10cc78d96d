// Arrays and tables: tables keep their entries in the order they were added
// and compare keys without regard to case.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "alloc.h"

// The array header is held inline, so ap_table_elts hands out the very array the functions here
// edit.
struct table {
    array_header entries;
};

API_EXPORT(array_header *) ap_make_array(pool *p, int nelts, int elt_size) {
    // The header and its elements both live in p and go when p is cleared.
    auto *arr = static_cast<array_header *>(ap_palloc(p, sizeof(array_header)));
    // At least one slot is reserved so the doubling in ap_push_array always grows the array.
    if (nelts < 1)
        nelts = 1;
    arr->pool = p;
    arr->elt_size = elt_size;
    arr->nelts = 0;
    arr->nalloc = nelts;
    arr->elts = static_cast<char *>(ap_pcalloc(p, nelts * elt_size));
    return arr;
}

API_EXPORT(void *) ap_push_array(array_header *arr) {
    // When full, capacity doubles (1, 2, 4, ...) into a new zeroed block; the old block stays in
    // the pool until the pool goes, but no longer sees new entries.
    if (arr->nelts == arr->nalloc) {
        int grown = arr->nalloc * 2;
        auto *elts = static_cast<char *>(ap_pcalloc(arr->pool, grown * arr->elt_size));
        std::memcpy(elts, arr->elts, static_cast<size_t>(arr->nalloc) * arr->elt_size);
        arr->elts = elts;
        arr->nalloc = grown;
    }
    // Returns the next slot and counts it as used; the caller fills it.
    return arr->elts + static_cast<size_t>(arr->elt_size) * arr->nelts++;
}

namespace {

table_entry *entries_of(const table *t) {
    return reinterpret_cast<table_entry *>(t->entries.elts);
}

// Shifts the later entries down one place so order is kept; index must be below nelts.
void remove_entry(table *t, int index) {
    table_entry *entries = entries_of(t);
    std::memmove(entries + index, entries + index + 1,
                 sizeof(table_entry) * static_cast<size_t>(t->entries.nelts - index - 1));
    --t->entries.nelts;
}

}  // namespace

API_EXPORT(table *) ap_make_table(pool *p, int nelts) {
    auto *t = static_cast<table *>(ap_palloc(p, sizeof(table)));
    array_header *arr = ap_make_array(p, nelts, sizeof(table_entry));
    // The header is copied into the table by value, so from here on the table alone holds the live
    // count and capacity.
    t->entries = *arr;
    return t;
}

API_EXPORT(array_header *) ap_table_elts(table *t) {
    return &t->entries;
}

API_EXPORT(const char *) ap_table_get(const table *t, const char *key) {
    if (t == nullptr || key == nullptr)
        return nullptr;
    const table_entry *entries = entries_of(t);
    // With duplicate keys the first added wins.
    for (int i = 0; i < t->entries.nelts; ++i) {
        if (strcasecmp(entries[i].key, key) == 0)
            return entries[i].val;
    }
    return nullptr;
}

API_EXPORT(void) ap_table_set(table *t, const char *key, const char *val) {
    table_entry *entries = entries_of(t);
    int kept = -1;
    // Keeps the first entry for the key and removes every later one; i is not advanced after a
    // removal because the next entry has moved into place. For [A:1, B:2, a:3], setting A to 9
    // gives [A:9, B:2], keeping the first entry's spelling of the key.
    for (int i = 0; i < t->entries.nelts;) {
        if (strcasecmp(entries[i].key, key) != 0) {
            ++i;
        } else if (kept < 0) {
            kept = i++;
        } else {
            remove_entry(t, i);
        }
    }
    if (kept < 0) {
        // No match, so a new entry goes at the end.
        ap_table_add(t, key, val);
        return;
    }
    entries[kept].val = ap_pstrdup(t->entries.pool, val);
}

API_EXPORT(void) ap_table_add(table *t, const char *key, const char *val) {
    auto *entry = static_cast<table_entry *>(ap_push_array(&t->entries));
    // Key and value are copied into the table's pool, so the caller's strings may go afterwards.
    entry->key = ap_pstrdup(t->entries.pool, key);
    entry->val = ap_pstrdup(t->entries.pool, val);
}

API_EXPORT(void) ap_table_unset(table *t, const char *key) {
    table_entry *entries = entries_of(t);
    for (int i = 0; i < t->entries.nelts;) {
        if (strcasecmp(entries[i].key, key) == 0) {
            remove_entry(t, i);
        } else {
            ++i;
        }
    }
}

API_EXPORT(void) ap_clear_table(table *t) {
    // Entries are only forgotten: their strings and slots stay in the pool, and later adds reuse
    // the slots.
    t->entries.nelts = 0;
}

namespace {

bool key_before(const table_entry &left, const table_entry &right) {
    return strcasecmp(left.key, right.key) < 0;
}

// The values of the entries from first up to last, joined by ", ".
std::string joined_values(const table_entry *first, const table_entry *last) {
    std::string joined = first->val;
    for (const table_entry *entry = first + 1; entry != last; ++entry)
        joined.append(", ").append(entry->val);
    return joined;
}

// Where the run of entries with first's key ends.
const table_entry *end_of_key(const table_entry *first, const table_entry *end) {
    return std::find_if(first, end, [first](const table_entry &entry) {
        return strcasecmp(entry.key, first->key) != 0;
    });
}

}  // namespace

API_EXPORT(void) ap_overlap_tables(table *a, const table *b, unsigned flags) {
    // Gathers a's entries then b's; the stable sort keeps that order within one key, so b's
    // entries follow a's for the same key.
    std::vector<table_entry> entries(entries_of(a), entries_of(a) + a->entries.nelts);
    entries.insert(entries.end(), entries_of(b), entries_of(b) + b->entries.nelts);
    std::stable_sort(entries.begin(), entries.end(), key_before);
    ap_clear_table(a);
    const table_entry *end = entries.data() + entries.size();
    // Each run of one key becomes one entry. With a = {Vary: x} and b = {vary: y}, merging gives
    // "vary: x, y" and overlaying gives "vary: y", since the last entry's key and, without merge,
    // its value win; a ends up sorted by key, not in its old order.
    for (const table_entry *first = entries.data(); first != end;) {
        const table_entry *last = end_of_key(first, end);
        const table_entry &final_entry = last[-1];
        if (flags & AP_OVERLAP_TABLES_MERGE) {
            ap_table_add(a, final_entry.key, joined_values(first, last).c_str());
        } else {
            ap_table_add(a, final_entry.key, final_entry.val);
        }
        first = last;
    }
}

namespace {

// Calls comp for the entries of key (every entry when key is null); false
// once a call asked to stop.
bool walk_entries(int (*comp)(void *, const char *, const char *), void *rec, const table *t,
                  const char *key) {
    const table_entry *entries = entries_of(t);
    for (int i = 0; i < t->entries.nelts; ++i) {
        if (key != nullptr && strcasecmp(entries[i].key, key) != 0)
            continue;
        // A callback result of zero stops the walk.
        if (comp(rec, entries[i].key, entries[i].val) == 0)
            return false;
    }
    return true;
}

}  // namespace

API_EXPORT_NONSTD(void)
ap_table_do(int (*comp)(void *, const char *, const char *), void *rec, const table *t, ...) {
    va_list keys;
    va_start(keys, t);
    const char *key = va_arg(keys, const char *);
    // A null first key walks every entry; otherwise each listed key is walked in turn until a
    // callback asks to stop, which also skips the keys after it.
    if (key == nullptr) {
        walk_entries(comp, rec, t, nullptr);
    } else {
        while (key != nullptr && walk_entries(comp, rec, t, key)) key = va_arg(keys, const char *);
    }
    va_end(keys);
}
