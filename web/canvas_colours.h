// The canvas's 4-byte pixels (red, green, blue, alpha in memory) made from
// the screen's bytes, each an index into the DAC's 256 colours: the page's
// own look-up, for a canvas drawn without a graphics card.
#pragma once

#include <cstdint>

namespace page {

// Pixels for a width x height canvas, kept from one call to the next while
// the size stays; null when the memory cannot be had.
std::uint32_t* CanvasPixels(int width, int height);

// Rows first to end - 1 of the width-wide screen `pixels` looked up in
// `palette` (0x00RRGGBB) into the canvas's pixels, opaque. Nothing when
// those rows are not all in the canvas's pixels.
void ColourRows(const std::uint8_t* pixels, const std::uint32_t* palette, int width, int first,
                int end);

} // namespace page
