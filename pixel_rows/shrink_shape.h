// The shape of a shrink: the size that fits a square, and which picture
// columns each output column covers. Picture pixel x covers
// [x * outWidth, (x + 1) * outWidth) and output column i covers
// [i * inWidth, (i + 1) * inWidth) on one scale (rows alike), so every
// weight is a whole number and the means are exact but for the final
// rounding.
#pragma once

#include <cstdint>
#include <vector>

namespace pixel_rows {

struct ColumnSpan {
    std::int32_t first; // first picture column it covers
    std::int32_t last;  // last one
    std::uint32_t firstWeight;
    std::uint32_t lastWeight; // of `last`, when it is not `first`
};

// The spans of the outWidth output columns over inWidth picture columns.
std::vector<ColumnSpan> ColumnSpans(std::int32_t inWidth, std::int32_t outWidth);

// The size that fits within size x size and keeps the shape, rounded to
// whole pixels and at least 1; the picture's own when it fits already or
// when size is 0.
void FitSize(std::int32_t width, std::int32_t height, std::int32_t size, std::int32_t* outWidth,
             std::int32_t* outHeight);

} // namespace pixel_rows
