// The plain box filter, the oracle the band filter (pixel_rows/
// band_filter.h) is held to: a picture shrunk row by row, every output
// pixel the mean of the part of the picture it covers, the pixels its
// edges cut through weighted by the share they have in it, on the scale of
// pixel_rows/shrink_shape.h. Its spans are worked out here again rather
// than taken from there. Only two rows of sums are held.
#pragma once

#include "common/common.h"
#include "pixel_rows/shrink_shape.h"

#include <cstdint>
#include <vector>

namespace pixel_rows {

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

} // namespace pixel_rows
