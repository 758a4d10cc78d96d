// Resource pools: memory, clean-ups and files that go when their pool goes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "alloc.h"

namespace {

// One registration: plain runs when the pool is cleared; child is only stored here.
struct Cleanup {
    void *data;
    void (*plain)(void *);
    void (*child)(void *);
};

// Releases blocks from malloc, so each unique_ptr in a pool frees its block when the pool's blocks
// are cleared.
struct FreeDeleter {
    void operator()(void *block) const { std::free(block); }
};

}  // namespace

// A pool owns its children and blocks; the parent pointer lets a destroyed sub-pool leave its
// parent's list.
struct pool {
    pool *parent = nullptr;
    std::vector<pool *> children;
    std::vector<Cleanup> cleanups;
    std::vector<std::unique_ptr<void, FreeDeleter>> blocks;
};

API_EXPORT(pool *) ap_make_sub_pool(pool *p) {
    auto *child = new pool;
    child->parent = p;
    // A null parent makes a root pool that only ap_destroy_pool frees.
    if (p != nullptr)
        p->children.push_back(child);
    return child;
}

// Clean-ups run newest first, so a file opened after a buffer is closed before
// the buffer goes; sub-pools go before their parent's own resources.
API_EXPORT(void) ap_clear_pool(pool *p) {
    while (!p->children.empty()) ap_destroy_pool(p->children.back());
    while (!p->cleanups.empty()) {
        // Taken off the list before it runs, so a clean-up that kills or registers clean-ups on
        // this pool sees a list without itself.
        Cleanup cleanup = p->cleanups.back();
        p->cleanups.pop_back();
        cleanup.plain(cleanup.data);
    }
    // Memory goes last, so clean-ups may still use blocks of this pool; the pool itself stays
    // usable afterwards.
    p->blocks.clear();
}

API_EXPORT(void) ap_destroy_pool(pool *p) {
    ap_clear_pool(p);
    // ap_clear_pool destroys children.back() until the list is empty, so this removal is what ends
    // that loop.
    if (p->parent != nullptr) {
        auto &siblings = p->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), p), siblings.end());
    }
    delete p;
}

API_EXPORT(void *) ap_palloc(pool *p, int nbytes) {
    // A request of zero or fewer bytes still gets one byte, so every call returns its own block.
    size_t size = nbytes > 0 ? static_cast<size_t>(nbytes) : 1;
    void *block = std::malloc(size);
    if (block == nullptr) {
        // Nothing sensible can go on without memory; the process ends as
        // the server always has in this case.
        std::fputs("httpd: out of memory\n", stderr);
        std::abort();
    }
    // Each block is its own malloc, freed only when the pool is cleared or destroyed.
    p->blocks.emplace_back(block);
    return block;
}

API_EXPORT(void *) ap_pcalloc(pool *p, int nbytes) {
    void *block = ap_palloc(p, nbytes);
    std::memset(block, 0, nbytes > 0 ? static_cast<size_t>(nbytes) : 1);
    return block;
}

API_EXPORT(char *) ap_pstrndup(pool *p, const char *s, int n) {
    if (s == nullptr)
        return nullptr;
    // Copies at most n characters, stopping earlier at a terminator; n of zero or less gives an
    // empty string.
    size_t length = strnlen(s, n > 0 ? static_cast<size_t>(n) : 0);
    auto *copy = static_cast<char *>(ap_palloc(p, static_cast<int>(length) + 1));
    std::memcpy(copy, s, length);
    copy[length] = '\0';
    return copy;
}

API_EXPORT(char *) ap_pstrdup(pool *p, const char *s) {
    if (s == nullptr)
        return nullptr;
    return ap_pstrndup(p, s, static_cast<int>(std::strlen(s)));
}

API_EXPORT(void)
ap_register_cleanup(pool *p, void *data, void (*plain_cleanup)(void *),
                    void (*child_cleanup)(void *)) {
    p->cleanups.push_back({data, plain_cleanup, child_cleanup});
}

API_EXPORT(void) ap_kill_cleanup(pool *p, void *data, void (*plain_cleanup)(void *)) {
    auto &cleanups = p->cleanups;
    // Searched newest first and only one match is removed, so a pair registered twice still runs
    // once at clearing.
    auto found = std::find_if(cleanups.rbegin(), cleanups.rend(), [&](const Cleanup &c) {
        return c.data == data && c.plain == plain_cleanup;
    });
    if (found != cleanups.rend())
        cleanups.erase(std::next(found).base());
}

API_EXPORT(void) ap_run_cleanup(pool *p, void *data, void (*cleanup)(void *)) {
    // Unregistered before it runs, so clearing the pool later does not run it a second time.
    ap_kill_cleanup(p, data, cleanup);
    cleanup(data);
}

API_EXPORT_NONSTD(void) ap_null_cleanup(void *) {}

namespace {

void close_stream(void *stream) {
    std::fclose(static_cast<FILE *>(stream));
}

void close_descriptor(void *fd) {
    ::close(static_cast<int>(reinterpret_cast<intptr_t>(fd)));
}

// The descriptor is stored as the data pointer, so ap_pclosef finds its registration by the same
// key and function.
void *descriptor_key(int fd) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(fd));
}

}  // namespace

API_EXPORT(FILE *) ap_pfopen(pool *p, const char *name, const char *fmode) {
    FILE *stream = std::fopen(name, fmode);
    if (stream != nullptr)
        ap_register_cleanup(p, stream, close_stream, close_stream);
    return stream;
}

API_EXPORT(FILE *) ap_pfdopen(pool *p, int fd, const char *fmode) {
    FILE *stream = fdopen(fd, fmode);
    if (stream != nullptr)
        ap_register_cleanup(p, stream, close_stream, close_stream);
    return stream;
}

API_EXPORT(int) ap_pfclose(pool *p, FILE *fd) {
    // Unregistered first so that clearing the pool does not close the stream again.
    ap_kill_cleanup(p, fd, close_stream);
    return std::fclose(fd);
}

API_EXPORT(int) ap_popenf(pool *p, const char *name, int flags, int perms) {
    int fd = ::open(name, flags, perms);
    if (fd >= 0)
        ap_register_cleanup(p, descriptor_key(fd), close_descriptor, close_descriptor);
    return fd;
}

API_EXPORT(int) ap_pclosef(pool *p, int fd) {
    ap_kill_cleanup(p, descriptor_key(fd), close_descriptor);
    return ::close(fd);
}
