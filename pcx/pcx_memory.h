// The memory the PCX reader and the conversions take their pictures and
// work space from. The reader does not choose it: the program it is linked
// into does (pcx/CMakeLists.txt). On the emulated PC it is the far heap,
// farmalloc and farfree (far_heap.cpp), so that the PC's bookkeeping sees
// every block; in a program with no emulated PC under it, the gdk-pixbuf
// module, it is the host's own heap (host_heap.cpp).
#pragma once

#include <cstdint>

// A block of `size` bytes, or null when there is no room or `size` is not
// positive.
void* PCXAllocate(std::int32_t size);

// Gives back a block from PCXAllocate; null does nothing.
void PCXRelease(void* block);
