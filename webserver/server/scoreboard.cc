#include <new>
#include <sys/mman.h>

#include "scoreboard.h"

namespace httpd {

namespace {

constexpr size_t size = sizeof(std::atomic<bool>) * Scoreboard::slots;

}  // namespace

// Anonymous shared memory survives fork in both processes; a lock-free
// atomic needs nothing more to be shared that way.
Scoreboard::Scoreboard() {
    static_assert(std::atomic<bool>::is_always_lock_free);
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    busy_ = new (memory) std::atomic<bool>[slots];
    for (int slot = 0; slot < slots; ++slot) busy_[slot] = false;
}

Scoreboard::~Scoreboard() {
    ::munmap(busy_, size);
}

void Scoreboard::set_busy(int slot, bool busy) {
    busy_[slot] = busy;
}

bool Scoreboard::busy(int slot) const {
    return busy_[slot];
}

}  // namespace httpd
