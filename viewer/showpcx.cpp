// The fast form of the window drawing. Of the zoom x zoom picture pixels
// that land on one screen pixel, the per-pixel form leaves the last one in
// row order: the block's bottom-right pixel, cut to the picture's right and
// bottom edges. So this form finds, once per call, which picture column
// ends up in each screen column and which picture row in each screen row,
// and then writes each screen pixel once: 64,000 writes at any factor
// instead of 64,000 x zoom x zoom (in an SVGA mode, one a screen pixel of
// its size).
#include "viewer/showpcx.h"
#include "mode13/mode13.h"

#include <cstring>

namespace {

// How many of x = 0, 1, 2, ... pass the drawing loop's test, which stops at
// the first position off the picture or off the screen.
int VisitedPositions(std::int16_t offset, std::int16_t extent, std::int16_t shrink, int screen) {
    int n = 0;
    while (static_cast<std::int16_t>(offset + n) < extent && n / shrink < screen) {
        ++n;
    }
    return n;
}

// At 1:1 each screen row is a run of one picture row: copied whole.
void ShowRowsAsTheyAre(const TPCX* pcx, std::int16_t left, std::int16_t top, int columns,
                       int rows) {
    const std::int64_t stride = PCXStride(pcx);
    for (int y = 0; y < rows; ++y) {
        const byte* source = pcx->pbits + (std::int64_t{top} + y) * stride + left;
        byte* frameRow = FrameRow(static_cast<std::uint16_t>(y));
        if (frameRow != nullptr) {
            std::memcpy(frameRow, source, static_cast<std::size_t>(columns));
        } else {
            PutRow(static_cast<std::uint16_t>(y), source, static_cast<std::uint16_t>(columns));
        }
    }
}

} // namespace

void ShowPCX(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t zoom) {
    if (zoom < 1 || zoom > 10 || left < 0 || top < 0) {
        ShowPCXPerPixel(pcx, left, top, zoom);
        return;
    }
    const int columns = VisitedPositions(left, PCXWidth(pcx), zoom, screenWidth);
    const int rows = VisitedPositions(top, PCXHeight(pcx), zoom, screenHeight);
    if (columns == 0 || rows == 0) {
        return;
    }
    // Every visited position is a plain sum (no 16-bit wrap: the loop test
    // would have stopped there) and the stride is positive, so the buffer
    // index grows in row order and the last visited pixel has the largest.
    // When even that one lies inside the buffer, all do; otherwise (a
    // header whose stride is shorter than its width) draw pixel by pixel.
    const std::int64_t stride = PCXStride(pcx);
    const std::int64_t lastIndex = (std::int64_t{top} + rows - 1) * stride + left + columns - 1;
    if (stride <= 0 || lastIndex >= PCXBufferSize(&pcx->header)) {
        ShowPCXPerPixel(pcx, left, top, zoom);
        return;
    }

    if (zoom == 1) {
        ShowRowsAsTheyAre(pcx, left, top, columns, rows);
        return;
    }
    const int screenColumns = (columns + zoom - 1) / zoom;
    const int screenRows = (rows + zoom - 1) / zoom;
    static int sourceColumn[kMostScreenWidth];
    static byte banked[kMostScreenWidth]; // a row for the banks, without a frame
    for (int sx = 0; sx < screenColumns; ++sx) {
        int last = sx * zoom + zoom - 1;
        sourceColumn[sx] = left + (last < columns ? last : columns - 1);
    }
    for (int sy = 0; sy < screenRows; ++sy) {
        int last = sy * zoom + zoom - 1;
        std::int64_t sourceRow = top + (last < rows ? last : rows - 1);
        const byte* source = pcx->pbits + sourceRow * stride;
        byte* frameRow = FrameRow(static_cast<std::uint16_t>(sy));
        byte* target = frameRow != nullptr ? frameRow : banked;
        for (int sx = 0; sx < screenColumns; ++sx) {
            target[sx] = source[sourceColumn[sx]];
        }
        if (frameRow == nullptr) {
            PutRow(static_cast<std::uint16_t>(sy), banked,
                   static_cast<std::uint16_t>(screenColumns));
        }
    }
}
