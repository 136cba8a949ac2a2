/*
 * Hands out malloc's blocks while counting requests and live blocks, so that a chosen request can
 * be made to fail.
 */
#include "platform/memory.h"
#include "platform/pc.h"

#include <cstdlib>

namespace platform {
namespace {

int failAt = -1;
int made = 0;
int inUse = 0;

} // namespace

void FailAllocation(int n) {
    failAt = n;
    made = 0;
}

int AllocationsMade() {
    return made;
}

int BlocksInUse() {
    return inUse;
}

} // namespace platform

namespace pc {

void* farmalloc(std::int32_t size) {
    using namespace platform;
    if (size <= 0) {
        return nullptr;
    }
    // Numbers start at 0, so FailAllocation(2) fails the third request after it; the initial -1
    // matches none.
    int number = made++;
    if (number == failAt) {
        return nullptr;
    }
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block != nullptr) {
        ++inUse;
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
