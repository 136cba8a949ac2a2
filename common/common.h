// Types shared by every module of the viewer, as the PC code knows them.
#pragma once

#include <cstdint>

using byte = std::uint8_t;

// A pointer able to reach any byte of the machine, video memory included.
// On the real-mode PC these were near, far and huge pointers; here every
// pointer is flat, so the three names only document what each one addresses.
using pbyte = byte*;
using pfbyte = byte*; // far: may point into video memory
using phbyte = byte*; // huge: 32-bit offsets into the pixel buffer

// The PC code used its own two-valued enumeration stored in 16 bits. C++
// owns the word `bool`, so the modules use the language's own type; nothing
// stores one in a file or a record of fixed layout.

// One palette colour with 8-bit intensities, as a PCX file stores it.
struct TColor {
    byte red;
    byte green;
    byte blue;
};
static_assert(sizeof(TColor) == 3);

// A palette: `count` valid entries (0 to 256), entry i is colour index i.
struct TPalette {
    std::int16_t count;
    TColor entries[256];
};
static_assert(sizeof(TPalette) == 2 + 256 * 3);
