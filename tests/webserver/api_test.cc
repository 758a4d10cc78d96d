// The module API as modules use it without a running server.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "alloc.h"
#include "ap.h"
#include "http_config.h"
#include "httpd.h"

namespace {

// Each test gets a fresh pool with no parent. A test that destroys p itself sets it to nullptr so
// the destructor does not destroy it a second time.
struct PoolFixture : ::testing::Test {
    pool *p = ap_make_sub_pool(nullptr);
    ~PoolFixture() override {
        if (p != nullptr)
            ap_destroy_pool(p);
    }
};

using Pools = PoolFixture;
using Tables = PoolFixture;

// Each call appends one "x", so the length of the string counts how many times the cleanup ran.
void record_cleanup(void *log) {
    static_cast<std::string *>(log)->append("x");
}

// Both cleanups are registered with the same function and ap_null_cleanup for children, so they
// differ only by their data pointer.
TEST_F(Pools, CleanupsRunWhenThePoolGoesAndKilledOnesDoNot) {
    std::string ran;
    std::string killed;
    ap_register_cleanup(p, &ran, record_cleanup, ap_null_cleanup);
    ap_register_cleanup(p, &killed, record_cleanup, ap_null_cleanup);
    // The kill is matched by data and function together, so only the cleanup on killed is removed
    // and ran alone gets its "x".
    ap_kill_cleanup(p, &killed, record_cleanup);
    ap_destroy_pool(p);
    p = nullptr;
    EXPECT_EQ(ran, "x");
    EXPECT_EQ(killed, "");
}

TEST_F(Pools, SubPoolsGoWithTheirParent) {
    std::string ran;
    pool *child = ap_make_sub_pool(p);
    ap_register_cleanup(child, &ran, record_cleanup, ap_null_cleanup);
    // Clearing the parent pool runs the cleanups of its sub-pool, and the child is not used after
    // that.
    ap_clear_pool(p);
    EXPECT_EQ(ran, "x");
}

TEST_F(Pools, MemoryIsZeroedAndStringsCopied) {
    auto *zeros = static_cast<unsigned char *>(ap_pcalloc(p, 100));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(zeros[i], 0) << "byte " << i;
    char text[] = "copied";
    // text is changed after the copy, so reading "copied" back shows that ap_pstrdup made a copy
    // of its own; a null argument gives null back.
    char *copy = ap_pstrdup(p, text);
    text[0] = 'X';
    EXPECT_STREQ(copy, "copied");
    // ap_pstrndup takes at most 3 characters and still terminates the copy.
    EXPECT_STREQ(ap_pstrndup(p, "abcdef", 3), "abc");
    EXPECT_EQ(ap_pstrdup(p, nullptr), nullptr);
}

TEST_F(Pools, FilesOpenedThroughThePoolAreClosedWithIt) {
    char name[] = "/tmp/veldgard-pool-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkstemp only supplies a unique name, and the pool opens that file again. Because fputs is
    // buffered, "kept" reads back only if clearing the pool flushed the stream when it closed it.
    FILE *file = ap_pfopen(p, name, "w");
    ASSERT_NE(file, nullptr);
    int file_fd = fileno(file);
    fputs("kept", file);
    ap_clear_pool(p);
    // F_GETFD fails with -1 on a descriptor that is no longer open.
    EXPECT_EQ(fcntl(file_fd, F_GETFD), -1) << "the pool closed the file";
    FILE *again = ap_pfopen(p, name, "r");
    ASSERT_NE(again, nullptr);
    char read_back[8] = "";
    ASSERT_NE(fgets(read_back, sizeof read_back, again), nullptr);
    EXPECT_STREQ(read_back, "kept");
    // ap_pfclose closes the file and also removes it from the pool, so the pool does not close it
    // again when it is destroyed.
    EXPECT_EQ(ap_pfclose(p, again), 0);
    unlink(name);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// The callback returns 1 so the walk goes on over every entry in order; the trailing nullptr ends
// an empty key list, meaning all keys.
Entries walked(const table *t) {
    Entries seen;
    ap_table_do(
        [](void *rec, const char *key, const char *val) {
            static_cast<Entries *>(rec)->emplace_back(key, val);
            return 1;
        },
        &seen, t, nullptr);
    return seen;
}

TEST_F(Tables, KeysIgnoreCaseAndEntriesKeepTheirOrder) {
    table *t = ap_make_table(p, 1);
    ap_table_add(t, "Host", "a");
    ap_table_add(t, "Accept", "b");
    ap_table_add(t, "X-One", "c");
    // ap_table_set replaces the value of the existing entry while keeping its spelling "Host" and
    // its first place, as expected shows.
    ap_table_set(t, "HOST", "d");
    EXPECT_STREQ(ap_table_get(t, "host"), "d");
    EXPECT_EQ(ap_table_get(t, "Missing"), nullptr);
    Entries expected = {{"Host", "d"}, {"Accept", "b"}, {"X-One", "c"}};
    EXPECT_EQ(walked(t), expected);
}

// Overlapping moves b's entries into a, with the result sorted by key regardless of case: b, x-a,
// Z. MERGE joins the values of one key with ", " in order, giving "1, 3, 4"; SET keeps the last
// value, "4". b itself is left unchanged.
TEST_F(Tables, OverlapSortsByKeyAndMergesOrSetsTheRepeats) {
    const struct {
        unsigned flags;
        Entries expected;
    } cases[] = {
        {AP_OVERLAP_TABLES_MERGE, {{"b", "2"}, {"x-a", "1, 3, 4"}, {"Z", "5"}}},
        {AP_OVERLAP_TABLES_SET, {{"b", "2"}, {"x-a", "4"}, {"Z", "5"}}},
    };
    for (const auto &c : cases) {
        table *a = ap_make_table(p, 1);
        ap_table_add(a, "X-A", "1");
        ap_table_add(a, "b", "2");
        table *b = ap_make_table(p, 1);
        ap_table_add(b, "X-a", "3");
        ap_table_add(b, "Z", "5");
        ap_table_add(b, "x-a", "4");
        ap_overlap_tables(a, b, c.flags);
        EXPECT_EQ(walked(a), c.expected) << "flags " << c.flags;
        EXPECT_EQ(walked(b), (Entries{{"X-a", "3"}, {"Z", "5"}, {"x-a", "4"}})) << "b stays";
    }
}

TEST_F(Tables, WalkStopsAtTheFirstZeroAndListedKeysOnly) {
    table *t = ap_make_table(p, 4);
    for (const char *key : {"A", "B", "C", "B"}) ap_table_add(t, key, key);
    int calls = 0;
    auto count_to_two = [](void *rec, const char *, const char *) {
        // The callback returns 1 on the first call and 0 on the second, so the walk stops after
        // two of the four entries.
        return ++*static_cast<int *>(rec) < 2 ? 1 : 0;
    };
    ap_table_do(count_to_two, &calls, t, nullptr);
    EXPECT_EQ(calls, 2) << "stopped after the call that returned 0";
    int listed = 0;
    auto count = [](void *rec, const char *, const char *) {
        ++*static_cast<int *>(rec);
        return 1;
    };
    // The listed key "b" matches both "B" entries regardless of case and nothing else.
    ap_table_do(count, &listed, t, "b", nullptr);
    EXPECT_EQ(listed, 2) << "both B entries and nothing else";
    ap_table_unset(t, "b");
    // ap_table_unset removes every "B" entry, leaving A and C.
    EXPECT_EQ(ap_table_elts(t)->nelts, 2);
}

TEST(Snprintf, IsBoundedAndAlwaysTerminated) {
    char buffer[8];
    std::memset(buffer, 'Z', sizeof buffer);
    // A size of 5 leaves room for 4 characters plus the terminator. The return value is the 4
    // characters written, not the 8 of the whole string, and buffer[5] keeps its 'Z'.
    EXPECT_EQ(ap_snprintf(buffer, 5, "%s", "abcdefgh"), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'Z') << "nothing written past the limit";
    EXPECT_EQ(ap_snprintf(buffer, sizeof buffer, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buffer, "7-x");
    // With a size of 0 nothing is written, not even a terminator, and the call returns 0.
    EXPECT_EQ(ap_snprintf(buffer, 0, "%s", "none"), 0);
}

TEST(Version, ComponentsFollowTheBaseVersion) {
    std::string before = ap_get_server_version();
    // rfind starting at position 0 can only match at the start, so this checks that the version
    // begins with SERVER_BASEVERSION.
    EXPECT_EQ(before.rfind(SERVER_BASEVERSION, 0), 0u);
    // The component is appended after a single space, and it stays in the process's version string
    // for every later test.
    ap_add_version_component("VREL/2.00");
    EXPECT_EQ(std::string(ap_get_server_version()), before + " VREL/2.00");
}

TEST(LinkedModules, UnknownNamesAreNotFound) {
    // A module name that is not linked into the program gives nullptr rather than failing.
    EXPECT_EQ(ap_find_linked_module("mod_ssl.c"), nullptr);
}

}  // namespace
