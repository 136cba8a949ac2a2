/*
 * Whole-number arithmetic for shrinking a picture: the output size first, then the input columns
 * and edge weights behind each output column.
 */
#include "pixel_rows/shrink_shape.h"

#include <algorithm>

namespace pixel_rows {

std::vector<ColumnSpan> ColumnSpans(std::int32_t inWidth, std::int32_t outWidth) {
    std::vector<ColumnSpan> columns(static_cast<std::size_t>(outWidth));
    const std::int64_t in = inWidth;
    const std::int64_t out = outWidth;
    for (std::int64_t i = 0; i < out; ++i) {
        ColumnSpan& c = columns[static_cast<std::size_t>(i)];
        const std::int64_t left = i * in;
        const std::int64_t right = left + in;
        c.first = static_cast<std::int32_t>(left / out);
        // `right` is exclusive, so the 1 taken off keeps a span ending on a pixel's edge out of
        // the next pixel. With 5 columns into 2, column 0 gets first 0, last 2 and weights 2 and
        // 1.
        c.last = static_cast<std::int32_t>((right - 1) / out);
        c.firstWeight = static_cast<std::uint32_t>(std::min((c.first + 1) * out, right) - left);
        c.lastWeight = static_cast<std::uint32_t>(right - c.last * out);
    }
    return columns;
}

void FitSize(std::int32_t width, std::int32_t height, std::int32_t size, std::int32_t* outWidth,
             std::int32_t* outHeight) {
    *outWidth = width;
    *outHeight = height;
    const std::int32_t longest = std::max(width, height);
    if (size == 0 || longest <= size) {
        return;
    }
    // The shorter side in proportion, rounded half up.
    auto scaled = [&](std::int64_t side) {
        // The 64-bit `side` keeps the product from overflowing; 640 x 350 into 100 gives 70640 /
        // 1280 = 55.
        return static_cast<std::int32_t>(
            std::max<std::int64_t>(1, (2 * side * size + longest) / (2 * longest)));
    };
    *outWidth = width == longest ? size : scaled(width);
    *outHeight = height == longest ? size : scaled(height);
}

} // namespace pixel_rows
