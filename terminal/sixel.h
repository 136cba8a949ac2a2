// A frame as a sixel image (DEC's VT340 graphics, as xterm, mlterm, foot,
// WezTerm and others draw it): the frame's colours as the image's colour
// registers, six pixel rows a band, each colour of a band one pass over
// it, runs of the same sixel compressed with the repeat introducer (!).
#pragma once

#include "terminal/pixel_frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What one encoding needs beside the frame, kept from frame to frame so
// that drawing allocates nothing once it has run.
struct SixelScratch {
    std::vector<std::uint8_t> bits;  // per colour, the sixel of each source column
    std::vector<int> columnCount;    // output columns each source column covers
    std::vector<int> sourceColumns;  // the source columns shown, left to right
    std::vector<std::int16_t> first; // per colour, its first and last column in the band
    std::vector<std::int16_t> last;
    std::vector<std::uint8_t> bandColours;
};

// Appends to `out` the sixel image (DCS ... ST) of `frame` scaled to
// `width` x `height` pixels by the nearest pixel, with square pixels.
void AppendSixelImage(const IndexedFrame& frame, int width, int height, std::string& out,
                      SixelScratch& scratch);

} // namespace platform
