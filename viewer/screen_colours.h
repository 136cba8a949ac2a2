// The colours a picture is shown in: its own palette entries, black for
// the screen round the picture, white for the status row's text, and in
// the entries the picture leaves free, blends of its own colours, so that
// a shrunk view can show the mean of the pixels a screen pixel covers even
// for a picture of two colours. Built once a picture, with the map from
// any colour to the nearest entry.
#pragma once

#include "pcx/pcx.h"

#include <cstdint>

// A colour's 6-bit components (the VGA's colour table width) as one cell
// of the colour map: red * 4096 + green * 64 + blue.
constexpr std::int32_t kColourCells = 64 * 64 * 64;

struct TScreenColours {
    TPalette pal; // all 256 entries: the colour table while the picture is up
    byte black;   // an entry that shows black
    // Each pixel value's colour as three 21-bit sums: red, green << 21,
    // blue << 42, so that the colours of up to 8224 pixels add in one word.
    std::uint64_t packed[256];
    byte nearest[kColourCells]; // the entry nearest to each cell's colour
};

// The colours of the picture on the screen now.
extern TScreenColours screenColours;

// Fills `colours` for the picture. Black and white go into entries the
// picture leaves free. A picture whose colours were `reduced` from 24 bits
// and that fills all 256 entries gives up its closest pair of entries for
// black, and for white when its brightest colour is dim: the pixels of one
// of the pair take the other (in pcx->pbits). Any other picture keeps its
// pixels and colours: without black, the darkest entry stands in for it.
void PrepareScreenColours(TPCX* pcx, bool reduced, TScreenColours* colours);

// The entry nearest to the 8-bit colour (red, green, blue), through the map.
inline byte NearestEntry(const TScreenColours* colours, std::uint32_t red, std::uint32_t green,
                         std::uint32_t blue) {
    return colours->nearest[((red >> 2) << 12) | ((green >> 2) << 6) | (blue >> 2)];
}
