#include "emulated_pc/memory.h"
#include "emulated_pc/pc.h"

#include <cstdint>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace platform {
namespace {

int failAt = -1;
int made = 0;
int inUse = 0;
long long asked = 0;

// Large blocks (a big picture's pixels) are asked to be backed by 2 MiB
// pages where the host offers them: the first touch of each 4 KiB page
// costs far more than writing it, and a loader writes every byte once.
void AdviseLargePages(void* block, std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    auto start = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (end > start) {
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)size;
#endif
}

} // namespace

void FailAllocation(int n) {
    failAt = n;
    made = 0;
    asked = 0;
}

int AllocationsMade() {
    return made;
}

int BlocksInUse() {
    return inUse;
}

long long BytesAsked() {
    return asked;
}

} // namespace platform

namespace pc {

void* farmalloc(std::int32_t size) {
    using namespace platform;
    if (size <= 0) {
        return nullptr;
    }
    int number = made++;
    asked += size;
    if (number == failAt) {
        return nullptr;
    }
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block != nullptr) {
        ++inUse;
        AdviseLargePages(block, static_cast<std::size_t>(size));
    }
    return block;
}

void farfree(void* block) {
    if (block != nullptr) {
        --platform::inUse;
        std::free(block);
    }
}

} // namespace pc
