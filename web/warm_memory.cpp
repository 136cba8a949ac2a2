#include "web/warm_memory.h"

#include <emscripten/emscripten.h>
#include <emscripten/heap.h>

#include <cstdint>
#include <unistd.h>

namespace {

constexpr std::uintptr_t kPage = 4096;

std::uintptr_t warmed = 0; // written up to here
std::uintptr_t target = 0; // 0 before the first call

std::uintptr_t PageAbove(std::uintptr_t at) {
    return (at + kPage - 1) & ~(kPage - 1);
}

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int vistelo_warm_memory(int bytes) {
    // The memory's end as the allocator has it: beyond it, nothing of the
    // program's is kept.
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (target == 0) {
        target = PageAbove(end) + kWarmBytes;
        warmed = PageAbove(end);
        if (emscripten_get_heap_size() < target && !emscripten_resize_heap(target)) {
            target = warmed; // the browser gives no more memory: nothing to do
        }
    }
    std::uintptr_t from = warmed > PageAbove(end) ? warmed : PageAbove(end);
    std::uintptr_t to = from + static_cast<std::uintptr_t>(bytes > 0 ? bytes : 0);
    if (to > target) {
        to = target;
    }
    for (std::uintptr_t at = from; at < to; at += kPage) {
        *reinterpret_cast<volatile std::uint8_t*>(at) = 0;
    }
    if (to > warmed) {
        warmed = to;
    }
    return warmed < target ? 1 : 0;
}
