#include "mode13/mode13.h"
#include "viewer/showpcx.h"

std::int32_t PCXStride(const TPCX* pcx) {
    auto stride = static_cast<std::uint32_t>(std::int32_t{pcx->header.BytesPerLine}) *
                  std::uint32_t{pcx->header.NPlanes};
    return static_cast<std::int32_t>(stride);
}

// Rows are read at the stride the file stores them with, so that pictures
// whose lines are padded (every odd width) are drawn straight. Sums of
// offset and position are 16-bit, as the loop's limits are; the buffer
// index is 32-bit, and an index outside the buffer is never read.
void ShowPCXPerPixel(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t shrink) {
    if (shrink == 0) {
        return;
    }
    const std::int16_t width = PCXWidth(pcx);
    const std::int16_t height = PCXHeight(pcx);
    const auto stride = static_cast<std::uint32_t>(PCXStride(pcx));
    const std::int32_t lsize = PCXBufferSize(&pcx->header);
    for (std::int16_t y = 0; static_cast<std::int16_t>(top + y) < height &&
                             static_cast<std::int16_t>(y / shrink) < screenHeight;
         ++y) {
        const auto row = static_cast<std::int16_t>(top + y);
        for (std::int16_t x = 0; static_cast<std::int16_t>(left + x) < width &&
                                 static_cast<std::int16_t>(x / shrink) < screenWidth;
             ++x) {
            const auto column = static_cast<std::int16_t>(left + x);
            const auto index =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int32_t{row}) * stride +
                                          static_cast<std::uint32_t>(std::int32_t{column}));
            if (index >= 0 && index < lsize) {
                PutPixel(static_cast<std::uint16_t>(x / shrink),
                         static_cast<std::uint16_t>(y / shrink), pcx->pbits[index]);
            }
        }
    }
}
