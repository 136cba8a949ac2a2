// Bringing a loaded picture of any common PCX kind to the one kind the
// viewer draws: 8 bits a pixel in one plane, each byte an index into the
// picture's palette. Monochrome, CGA, EGA and 16-colour pictures keep their
// own pixels and get their colours from the header (or the adapter's
// standard colours when the header has none); 24-bit pictures are reduced
// to 256 colours chosen for the VGA's 6-bit colour table.
#pragma once

#include "pcx/pcx.h"

// How a 24-bit picture's colours are brought to the 256 of the table.
enum TQuantize : byte {
    kQuantizeNearest, // every pixel takes its nearest table colour
    kQuantizeDiffuse, // Floyd-Steinberg: each pixel's error is spread to the next
};

// Converts the record in place, 24-bit pictures by nearest colour. True
// when the record now holds 8 bits in one plane: BitsPerPixel 8, NPlanes 1,
// BytesPerLine the width, a pixel buffer of width x height bytes and the
// palette filled. A record that already is 8 bits in one plane is left
// exactly as it is. False, with the record as loaded, for a kind of picture
// this does not know, a header that does not fit its buffer, or when memory
// runs short.
bool ConvertPCX(TPCX* pcx);

// The same, with the given way of reducing 24-bit colours.
bool ConvertPCXQuantized(TPCX* pcx, TQuantize how);
