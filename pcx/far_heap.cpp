// The reader's memory on the emulated PC: its far heap.
#include "pcx/pcx_memory.h"

#include "emulated_pc/pc.h"

void* PCXAllocate(std::int32_t size) {
    return pc::farmalloc(size);
}

void PCXRelease(void* block) {
    pc::farfree(block);
}
