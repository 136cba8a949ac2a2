// Drawing a window of a picture enlarged by a whole factor: each picture
// pixel from (left, top) on becomes a block of enlarge x enlarge screen
// pixels, the blocks at the screen's right and bottom edges cut off. A
// screen row is built once from a table of source columns and copied down
// for the other rows of its block, so a full screen costs 64,000 writes at
// any factor.
#include "mode13/mode13.h"
#include "viewer/showpcx.h"

#include <cstring>

namespace {

// Screen positions covered from `offset` on: the picture pixels left on
// this side, each `enlarge` wide, up to the screen's size.
int CoveredPositions(std::int16_t offset, std::int16_t extent, std::int16_t enlarge, int screen) {
    int left = extent - offset;
    if (left <= 0) {
        return 0;
    }
    return left >= (screen + enlarge - 1) / enlarge ? screen : left * enlarge;
}

} // namespace

void ShowPCXEnlarged(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t enlarge) {
    ShowPCXEnlargedAt(pcx, left, top, enlarge, 0, 0);
}

void ShowPCXEnlargedAt(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t enlarge,
                       std::int16_t atX, std::int16_t atY) {
    if (enlarge < 1 || enlarge > 10 || left < 0 || top < 0 || atX < 0 || atY < 0 ||
        atX >= screenWidth || atY >= screenHeight) {
        return;
    }
    const int columns = CoveredPositions(left, PCXWidth(pcx), enlarge, screenWidth - atX);
    const int rows = CoveredPositions(top, PCXHeight(pcx), enlarge, screenHeight - atY);
    if (columns == 0 || rows == 0) {
        return;
    }
    // The last pixel read lies furthest into the buffer (rows and columns
    // grow with the stride positive). A header whose stride is shorter
    // than its width may put it outside: then each pixel is checked, those
    // outside are not drawn, and rows are not copied down (the frame's own
    // pixels there differ from row to row).
    const std::int64_t stride = PCXStride(pcx);
    const std::int64_t size = PCXBufferSize(&pcx->header);
    const std::int64_t lastIndex =
        (std::int64_t{top} + (rows - 1) / enlarge) * stride + left + (columns - 1) / enlarge;
    if (stride < 0) {
        return;
    }
    const bool checked = lastIndex >= size;
    static int sourceColumn[kMostScreenWidth];
    static byte banked[kMostScreenWidth]; // a row for the banks, without a frame
    for (int sx = 0; sx < columns; ++sx) {
        sourceColumn[sx] = left + sx / enlarge;
    }
    const auto x0 = static_cast<std::uint16_t>(atX);
    for (int sy = 0; sy < rows; ++sy) {
        const auto y = static_cast<std::uint16_t>(sy + atY);
        byte* frameRow = FrameRow(y);
        byte* target = frameRow != nullptr ? frameRow + atX : banked;
        if (sy % enlarge != 0 && !checked) {
            if (frameRow != nullptr) {
                std::memcpy(target, target - screenWidth, static_cast<std::size_t>(columns));
            } else {
                // The row above, again.
                PutRowFrom(x0, y, banked, static_cast<std::uint16_t>(columns));
            }
            continue;
        }
        const std::int64_t rowStart = (top + sy / enlarge) * stride;
        if (checked) {
            for (int sx = 0; sx < columns; ++sx) {
                if (rowStart + sourceColumn[sx] < size) {
                    PutPixel(static_cast<std::uint16_t>(sx + atX), y,
                             pcx->pbits[rowStart + sourceColumn[sx]]);
                }
            }
            continue;
        }
        const byte* source = pcx->pbits + rowStart;
        for (int sx = 0; sx < columns; ++sx) {
            target[sx] = source[sourceColumn[sx]];
        }
        if (frameRow == nullptr) {
            PutRowFrom(x0, y, banked, static_cast<std::uint16_t>(columns));
        }
    }
}
