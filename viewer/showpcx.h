// Drawing a window of a picture into the mode 13h frame, shrunk by a whole
// factor (ShowPCX's `zoom`, the others' `shrink`, 1 to 10): picture pixel
// (left + x, top + y) lands on screen pixel (x / zoom, y / zoom), and of the
// pixels that land on one screen pixel the last in row order wins. Only
// pixels that land are written.
#pragma once

#include "pcx/pcx.h"

#include <cstdint>

// Draws through PutPixel's effect on the frame, computing for each screen
// pixel the one picture pixel that ends up there.
void ShowPCX(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t zoom);

// The same frame, by visiting every picture pixel in the window in row
// order and plotting it with PutPixel. Slow at large factors; the measure
// the fast form is held to, and its fallback for malformed headers.
void ShowPCXPerPixel(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t shrink);

// The window enlarged by `enlarge` (1 to 10): picture pixel (left + x,
// top + y) fills the block of screen pixels (x * enlarge + i, y * enlarge +
// j), i and j from 0 to enlarge - 1, where it lies on the screen. Only
// pixels that land are written, and none read from beyond the pixel buffer;
// a window off the picture or a factor out of range draws nothing. At
// factor 1 it draws what ShowPCX draws at factor 1.
void ShowPCXEnlarged(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t enlarge);

// The same with the picture's window drawn from screen pixel (atX, atY)
// on instead of the top left corner.
void ShowPCXEnlargedAt(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t enlarge,
                       std::int16_t atX, std::int16_t atY);

struct TScreenColours;

// The window shrunk by `shrink` (2 to 10) as ShowPCX places it, each screen
// pixel showing the mean colour of the shrink x shrink picture pixels it
// covers (fewer at the picture's right and bottom edges), in the entry of
// `colours` nearest to it. Factor 1, a negative offset or a factor out of
// range draws what ShowPCX draws.
void ShowPCXAveraged(const TPCX* pcx, const TScreenColours* colours, std::int16_t left,
                     std::int16_t top, std::int16_t shrink);

// The whole picture fitted into a screen of the given size, centred: at
// most 10 times enlarged by the largest whole factor that fits (`enlarge`
// 1 to 10), or, when it does not fit at 1:1, shrunk until it fills the
// screen across or down (`enlarge` 0), its pixels as many screen pixels
// across as down. It covers width x height screen pixels from (atX, atY).
struct TFit {
    std::int16_t enlarge;
    std::int16_t width;
    std::int16_t height;
    std::int16_t atX;
    std::int16_t atY;
};
TFit FitPicture(const TPCX* pcx, std::int16_t screenW, std::int16_t screenH);

// Draws the fit: enlarged as ShowPCXEnlargedAt does, or shrunk with
// screen column i covering picture columns i x W / width up to (i + 1) x
// W / width (rows alike), each screen pixel the mean of those pixels in
// the nearest entry of `colours`.
void ShowPCXFitted(const TPCX* pcx, const TScreenColours* colours, const TFit* fit);

// Bytes from one stored picture line to the next: BytesPerLine x NPlanes.
std::int32_t PCXStride(const TPCX* pcx);
