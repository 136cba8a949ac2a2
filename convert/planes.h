// The stored lines of a loaded picture as the conversion reads them: every
// line is NPlanes runs of BytesPerLine bytes, one run a plane, and a byte a
// line does not hold (a header whose BytesPerLine is short for its width)
// reads as 0.
#pragma once

#include "common/common.h"
#include "pcx/pcx.h"

#include <cstdint>

struct TPlanes {
    const byte* bits;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerLine; // of one plane
    std::int32_t planes;
};

// The start of plane `plane` in line `y`.
inline const byte* PlaneLine(const TPlanes* p, std::int32_t y, std::int32_t plane) {
    return p->bits + (static_cast<std::int64_t>(y) * p->planes + plane) * p->bytesPerLine;
}

// The picture's lines, or false when the header's sizes do not describe its
// buffer exactly (a size that is not positive or that wrapped at 32 bits).
bool GetPlanes(const TPCX* pcx, TPlanes* planes);

// One line of 24-bit pixels stored blue, green, red in one plane, as the
// red, green and blue planes of `width` bytes each at `rgb`; a pixel the
// line does not hold is black.
void SplitBGRLine(const byte* line, std::int32_t bytesPerLine, std::int32_t width, byte* rgb);
