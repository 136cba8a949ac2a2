/*
 * Shrinks a picture by area averaging in whole numbers, one input row at a time. StartBoxFilter
 * fixes the column spans and clears the sums; each AddRow then shrinks its row across through
 * SumAcross and shares the result between the output row being summed and the one after. Rows must
 * come in order from the top, since nextIn alone places them.
 */
#include "support/box_filter.h"

#include <algorithm>

namespace pixel_rows {

void StartBoxFilter(BoxFilter* f, std::int32_t inWidth, std::int32_t inHeight,
                    std::int32_t outWidth, std::int32_t outHeight) {
    f->inWidth = inWidth;
    f->inHeight = inHeight;
    f->outWidth = outWidth;
    f->outHeight = outHeight;
    f->nextIn = 0;
    f->columns.resize(static_cast<std::size_t>(outWidth));
    const std::int64_t in = inWidth;
    const std::int64_t out = outWidth;
    for (std::int64_t i = 0; i < out; ++i) {
        ColumnSpan& c = f->columns[static_cast<std::size_t>(i)];
        // Positions are counted in units of 1/outWidth pixel, so a pixel is `out` wide and a
        // column `in` wide. From 5 to 2, column 0 covers 0 to 5: pixels 0, 1 and 2 with weights 2,
        // 2 and 1.
        const std::int64_t left = i * in;
        const std::int64_t right = left + in;
        c.first = static_cast<std::int32_t>(left / out);
        // The -1 keeps out a pixel that only begins where the column ends.
        c.last = static_cast<std::int32_t>((right - 1) / out);
        c.firstWeight = static_cast<std::uint32_t>(std::min((c.first + 1) * out, right) - left);
        c.lastWeight = static_cast<std::uint32_t>(right - c.last * out);
    }
    const auto sums = static_cast<std::size_t>(3 * outWidth);
    f->rowSums.assign(sums, 0);
    f->current.assign(sums, 0);
    f->following.assign(sums, 0);
}

namespace {

// One picture row shrunk across: for every output column the weighted sum
// of the pixels it covers, the inner ones all of weight outWidth.
void SumAcross(BoxFilter* f, const byte* rgb) {
    const auto whole = static_cast<std::uint32_t>(f->outWidth);
    for (std::size_t i = 0; i < f->columns.size(); ++i) {
        const ColumnSpan& c = f->columns[i];
        const byte* first = rgb + 3 * c.first;
        // The weights add up to inWidth, so a sum is at most 255 x inWidth, which must fit 32
        // bits.
        std::uint32_t s[3] = {first[0] * c.firstWeight, first[1] * c.firstWeight,
                              first[2] * c.firstWeight};
        // At equal widths the column is a single pixel, already counted in full.
        if (c.last != c.first) {
            std::uint32_t inner[3] = {0, 0, 0};
            for (const byte* p = first + 3; p < rgb + 3 * c.last; p += 3) {
                inner[0] += p[0];
                inner[1] += p[1];
                inner[2] += p[2];
            }
            const byte* last = rgb + 3 * c.last;
            for (int k = 0; k < 3; ++k) {
                s[k] += inner[k] * whole + last[k] * c.lastWeight;
            }
        }
        for (int k = 0; k < 3; ++k) {
            f->rowSums[3 * i + static_cast<std::size_t>(k)] = s[k];
        }
    }
}

} // namespace

bool AddRow(BoxFilter* f, const byte* rgb, byte* out) {
    SumAcross(f, rgb);
    const std::int64_t top = std::int64_t{f->nextIn} * f->outHeight;
    const std::int64_t bottom = top + f->outHeight;
    // From 5 rows to 2, row 2 spans 4 to 6 across the boundary at 5, giving 1 to each output row.
    const std::int64_t boundary = (top / f->inHeight + 1) * f->inHeight;
    const auto here = static_cast<std::uint64_t>(std::min(bottom, boundary) - top);
    const auto after = static_cast<std::uint64_t>(bottom - top) - here;
    ++f->nextIn;
    for (std::size_t i = 0; i < f->rowSums.size(); ++i) {
        f->current[i] += std::uint64_t{f->rowSums[i]} * here;
        f->following[i] += std::uint64_t{f->rowSums[i]} * after;
    }
    if (bottom < boundary) {
        return false;
    }
    const std::uint64_t area = std::uint64_t(f->inWidth) * std::uint64_t(f->inHeight);
    for (std::size_t i = 0; i < f->current.size(); ++i) {
        // Adding half the area rounds to nearest.
        out[i] = static_cast<byte>((f->current[i] + area / 2) / area);
    }
    // The share already gathered for the next output row becomes its starting sum.
    f->current.swap(f->following);
    std::fill(f->following.begin(), f->following.end(), 0);
    return true;
}

} // namespace pixel_rows
