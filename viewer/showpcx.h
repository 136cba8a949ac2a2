// Drawing a window of a picture into the mode 13h frame, shrunk by a whole
// factor: picture pixel (left + x, top + y) lands on screen pixel
// (x / zoom, y / zoom), and of the pixels that land on one screen pixel the
// last in row order wins. Only pixels that land are written.
#pragma once

#include "pcx/pcx.h"

#include <cstdint>

// Draws through PutPixel's effect on the frame, computing for each screen
// pixel the one picture pixel that ends up there.
void ShowPCX(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t zoom);

// The same frame, by visiting every picture pixel in the window in row
// order and plotting it with PutPixel. Slow at large factors; the measure
// the fast form is held to, and its fallback for malformed headers.
void ShowPCXPerPixel(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t zoom);

// The window enlarged by `enlarge` (1 to 10): picture pixel (left + x,
// top + y) fills the block of screen pixels (x * enlarge + i, y * enlarge +
// j), i and j from 0 to enlarge - 1, where it lies on the screen. Only
// pixels that land are written, and none read from beyond the pixel buffer;
// a window off the picture or a factor out of range draws nothing. At
// factor 1 it draws what ShowPCX draws at factor 1.
void ShowPCXEnlarged(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t enlarge);

// Bytes from one stored picture line to the next: BytesPerLine x NPlanes.
std::int32_t PCXStride(const TPCX* pcx);
