// The reader's memory in a program with no emulated PC under it: the
// host's heap.
#include "pcx/pcx_memory.h"

#include <cstdlib>

void* PCXAllocate(std::int32_t size) {
    return size > 0 ? std::malloc(static_cast<std::size_t>(size)) : nullptr;
}

void PCXRelease(void* block) {
    std::free(block);
}
