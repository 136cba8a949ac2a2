// A frame as a sixel image (DEC's VT340 graphics, as xterm, mlterm, foot,
// WezTerm and others draw it): the frame's colours as the image's colour
// registers, six pixel rows a band, each colour of a band one pass over
// it, runs of the same sixel compressed with the repeat introducer (!).
#pragma once

#include "terminal/pixel_frame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What one encoding needs beside the frame, kept from frame to frame so
// that drawing allocates nothing once it has run.
struct SixelScratch {
    std::vector<int> sourceColumns;   // the source column of each span of output columns
    std::vector<int> columnStart;     // the first output column of each span, then the width
    std::vector<std::uint32_t> cells; // a band's sixels: colour << 24 | bits << 16 | span
    std::vector<std::uint32_t> sorted;
    std::array<int, 257> bucket{};
};

// Appends to `out` the sixel image (DCS ... ST) of `frame` scaled to
// `width` x `height` pixels by the nearest pixel, with square pixels.
void AppendSixelImage(const IndexedFrame& frame, int width, int height, std::string& out,
                      SixelScratch& scratch);

} // namespace platform
