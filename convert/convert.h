// Bringing a loaded picture of any common PCX kind to the one kind the
// viewer draws: 8 bits a pixel in one plane, each byte an index into the
// picture's palette. Monochrome, CGA, EGA and 16-colour pictures keep their
// own pixels and get their colours from the header (or the adapter's
// standard colours when the header has none); 24-bit pictures, in three
// planes (red, green, blue lines) or in one (each pixel three bytes blue,
// green, red: BitsPerPixel 24, NPlanes 1), are reduced to 256 colours
// chosen for the VGA's 6-bit colour table.
//
// The colours of a 2-bit picture (4 colours, one plane). The header's 48
// bytes hold either the picture's four colours or, as PC Paintbrush writes
// them on a CGA, the adapter's settings: the background colour in the top
// four bits of byte 0, and in byte 3 the palette (bit 6) and its bright
// form (bit 5). The version byte does not tell them apart (5 in both), nor
// does the palette info field (1 in both). The colour map does:
//   1. Version 3 ("no palette information") or 48 bytes of zeros: no
//      colours; the BIOS's own for this mode (black, bright cyan, magenta,
//      white).
//   2. Four different colours in entries 0 to 3: the picture's colours.
//   3. Entries 4 to 15 all zero: the picture's colours too. A writer that
//      stores colours leaves what it does not use empty, and a picture of
//      two or three colours repeats one of them (netpbm writes black, red,
//      white, black; others white, red, black, black).
//   4. Otherwise the settings: PC Paintbrush leaves the rest of its buffer
//      in entries 4 to 15 (the path of the file, in the CGA files at hand),
//      and its settings leave entries 2 and 3 alike.
// ImageMagick and netpbm take the header's colours always, which is right
// for the first three and shows PC Paintbrush's CGA files in the colours
// of their settings bytes.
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
