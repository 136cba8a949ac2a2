// Shrinking a picture row by row with a box filter: every output pixel is
// the mean of the part of the picture it covers, the pixels its edges cut
// through weighted by the share they have in it. Picture pixel x covers
// [x * outWidth, (x + 1) * outWidth) and output column i covers
// [i * inWidth, (i + 1) * inWidth) on one scale (rows alike), so every
// weight is a whole number and the means are exact but for the final
// rounding. Only two rows of sums are held.
#pragma once

#include "common/common.h"

#include <cstdint>
#include <vector>

namespace thumbnailer {

struct ColumnSpan {
    std::int32_t first; // first picture column it covers
    std::int32_t last;  // last one
    std::uint32_t firstWeight;
    std::uint32_t lastWeight; // of `last`, when it is not `first`
};

struct BoxFilter {
    std::int32_t inWidth = 0;
    std::int32_t inHeight = 0;
    std::int32_t outWidth = 0;
    std::int32_t outHeight = 0;
    std::int32_t nextIn = 0; // the picture row AddRow takes next
    std::vector<ColumnSpan> columns;
    std::vector<std::uint32_t> rowSums;   // one picture row, shrunk across
    std::vector<std::uint64_t> current;   // the output row being summed
    std::vector<std::uint64_t> following; // the part of the next one
};

// For shrinking inWidth x inHeight to outWidth x outHeight, neither larger.
void StartBoxFilter(BoxFilter* f, std::int32_t inWidth, std::int32_t inHeight,
                    std::int32_t outWidth, std::int32_t outHeight);

// Adds the next picture row (red, green, blue a pixel). True when that
// completed an output row, which is then in `out` (outWidth x 3 bytes).
bool AddRow(BoxFilter* f, const byte* rgb, byte* out);

// The size that fits within size x size and keeps the shape, rounded to
// whole pixels and at least 1; the picture's own when it fits already or
// when size is 0.
void FitSize(std::int32_t width, std::int32_t height, std::int32_t size, std::int32_t* outWidth,
             std::int32_t* outHeight);

} // namespace thumbnailer
