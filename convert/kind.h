// The kinds of PCX picture the conversion knows, told from the header.
#pragma once

#include "pcx/pcx.h"

enum TPCXKind : byte {
    kUnknown,
    kAlreadyIndexed, // 8 bits in one plane
    kPacked,         // 1, 2 or 4 bits in one plane
    kBitPlanes,      // 1 bit in 2, 3 or 4 planes
    kTrueColour,     // 8 bits in 3 planes, or 4 with the fourth ignored
    kTrueColourBGR,  // 24 bits in one plane: each pixel blue, green, red
};

TPCXKind PCXKind(const TPCXHeader* h);
