/*
 * Checks a loaded picture's header against its buffer before lines are addressed through TPlanes,
 * and reorders one line of BGR pixels into separate red, green and blue runs.
 */
#include "convert/planes.h"

#include <algorithm>

bool GetPlanes(const TPCX* pcx, TPlanes* planes) {
    const std::int32_t width = PCXWidth(pcx);
    const std::int32_t height = PCXHeight(pcx);
    const std::int32_t bytesPerLine = pcx->header.BytesPerLine;
    const std::int32_t count = pcx->header.NPlanes;
    if (pcx->pbits == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0 || count <= 0) {
        return false;
    }
    // The reader's buffer holds PCXBufferSize bytes, a size that wraps at
    // 32 bits; only a size that did not wrap covers every line.
    const std::int64_t size = std::int64_t{bytesPerLine} * count * height;
    if (size != PCXBufferSize(&pcx->header)) {
        return false;
    }
    *planes = TPlanes{pcx->pbits, width, height, bytesPerLine, count};
    return true;
}

// Needs 3 x width bytes at rgb, not overlapping line, since output is written while line is still
// being read.
void SplitBGRLine(const byte* line, std::int32_t bytesPerLine, std::int32_t width, byte* rgb) {
    // Only whole pixels count: 10 bytes hold 3 pixels, so a width of 4 leaves the last one black.
    const std::int32_t stored = std::min(width, bytesPerLine / 3);
    byte* red = rgb;
    byte* green = rgb + width;
    byte* blue = rgb + 2 * static_cast<std::int64_t>(width);
    for (std::int32_t x = 0; x < stored; ++x) {
        blue[x] = line[3 * x];
        green[x] = line[3 * x + 1];
        red[x] = line[3 * x + 2];
    }
    for (std::int32_t x = stored; x < width; ++x) {
        red[x] = green[x] = blue[x] = 0;
    }
}
