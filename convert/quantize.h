// 24-bit pictures reduced to 256 colours for the VGA colour table.
#pragma once

#include "convert/convert.h"
#include "convert/planes.h"

// Chooses up to 256 colours for the picture (planes 0, 1 and 2 hold red,
// green and blue; any further plane is ignored) and writes one index a
// pixel to `out`, width x height bytes. Every palette entry is a colour the
// 6-bit table shows exactly. False, before anything is written, when
// memory runs short.
bool QuantizeRGB(const TPlanes* p, TQuantize how, phbyte out, TPalette* pal);

// Pictures of at most this many pixels are counted without the histogram
// of the whole colour cube.
constexpr std::int64_t kQuantizeSparsePixels = 32768;

enum TColourCount : byte {
    kCountByPicture, // by the picture's size, as QuantizeRGB does
    kCountSparse,    // without the histogram (pictures of up to 64^3 pixels)
    kCountDense,     // with it
};

// QuantizeRGB with the way of counting the colours chosen; every way gives
// the same pixels and palette.
bool QuantizeRGBCounted(const TPlanes* p, TQuantize how, TColourCount counting, phbyte out,
                        TPalette* pal);
