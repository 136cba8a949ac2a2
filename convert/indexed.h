// Pictures of up to 16 colours: their pixels unpacked to one byte a pixel,
// and the colours that go with them.
#pragma once

#include "convert/planes.h"

// Packed pixels, 1, 2 or 4 bits each in one plane, the leftmost pixel in
// the top bits of a byte.
void UnpackPackedPixels(const TPlanes* p, int bitsPerPixel, phbyte out);

// One bit a pixel in each of 2 to 4 planes; plane i gives bit i of the
// colour index, the leftmost pixel in the top bit of a byte.
void UnpackBitPlanes(const TPlanes* p, phbyte out);

// Black for 0, white for 1, whatever the header's colour map holds.
void MonochromeColours(TPalette* pal);

// The first `count` colours of the header's colour map, or of the standard
// 16 EGA colours when the file carries none: a version 3 file (written
// without palette information) or a colour map that is all zero.
void HeaderColours(const TPCXHeader* header, int count, TPalette* pal);

// The four colours of a 2-bit picture (CGA, 320 x 200 in 4 colours): the
// header's four when they differ or the colour map's other entries are
// empty, else the CGA settings its first and fourth bytes hold.
void CGAColours(const TPCXHeader* header, TPalette* pal);
