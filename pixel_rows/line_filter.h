// The middle of the shrinking pipeline: a picture's lines, as the reader
// hands them out (stored, all planes) or as rows of indices or colours,
// unpacked and put through the band filter in the colours they are shown
// with. The thumbnailer's ways (a line at a time, the fast shrink on one
// thread or in stripes) and the gdk-pixbuf module's loads at a smaller
// size all go through it, so all give the same pixels.
#pragma once

#include "pixel_rows/band_filter.h"
#include "pixel_rows/picture_rows.h"

#include <cstdint>
#include <vector>

namespace pixel_rows {

struct LineFilter {
    BandFilter filter;
    ColourPlanes colours;
    std::vector<byte> indices; // one row unpacked: the width rounded up to 8
    std::vector<byte> planes;  // one row of colours split into red, green, blue
};

// The fastest set of band filter loops this processor runs.
const BandKernels* FastestBandKernels();

// For shrinking the picture of `shape` to outWidth x outHeight with the
// loops of `kernels`.
void StartLineFilter(LineFilter* f, const PictureRows* shape, std::int32_t outWidth,
                     std::int32_t outHeight, const BandKernels* kernels);

// The colours indices are shown in.
void SetLineColours(LineFilter* f, const TColor table[256]);

// One stored line (`stride` bytes, all planes), unpacked; for a picture
// drawn as its bytes, the first `width` of them as indices. True when it
// completed an output row, then in `out` (outWidth x 3 bytes).
bool FilterStoredLine(LineFilter* f, const PictureRows* shape, const byte* line, byte* out);

// One row as ReadPictureRow gives it: `width` indices, or `width` x 3
// colour bytes. True as above.
bool FilterRow(LineFilter* f, const PictureRows* shape, const byte* row, byte* out);

} // namespace pixel_rows
