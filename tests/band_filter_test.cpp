// The band filter, with every set of loops this processor runs, and the
// line filter's rows of colours, held to the plain box filter: the same
// output rows, byte for byte, over shapes whose edges cut rows and
// columns in every way, sums that must be reduced partway down, and one
// picture row spread over many output rows (never larger than the input).
#include "pixel_rows/band_filter.h"
#include "pixel_rows/line_filter.h"
#include "support/box_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<byte>;

struct Shape {
    std::int32_t inWidth, inHeight, outWidth, outHeight;
};

const Shape kShapes[] = {
    {1, 1, 1, 1},     {7, 5, 3, 2},      {64, 64, 64, 1},    {65, 300, 1, 299},
    {300, 600, 7, 3}, {1000, 3, 999, 2}, {517, 700, 64, 40}, {129, 520, 128, 1},
};

Bytes ByBox(const Shape& s, const Bytes& rgb) {
    pixel_rows::BoxFilter box;
    pixel_rows::StartBoxFilter(&box, s.inWidth, s.inHeight, s.outWidth, s.outHeight);
    Bytes out(3 * static_cast<std::size_t>(s.outWidth));
    Bytes all;
    for (std::int32_t y = 0; y < s.inHeight; ++y) {
        if (pixel_rows::AddRow(&box, rgb.data() + 3 * std::size_t(y) * s.inWidth, out.data())) {
            all.insert(all.end(), out.begin(), out.end());
        }
    }
    return all;
}

TEST(BandFilter, TheBoxFiltersRowsForEveryShapeAndLoops) {
    std::mt19937 rng(28);
    pixel_rows::ColourPlanes colours;
    for (int i = 0; i < 256; ++i) {
        colours.red[i] = static_cast<byte>(rng());
        colours.green[i] = static_cast<byte>(rng());
        colours.blue[i] = static_cast<byte>(i < 128 ? 255 : rng());
    }
    const pixel_rows::BandKernels* sets[pixel_rows::kMaxBandKernels];
    const int ways = pixel_rows::BandKernelsHere(sets);
    for (const Shape& s : kShapes) {
        const auto pixels = static_cast<std::size_t>(s.inWidth) * s.inHeight;
        Bytes indices(pixels);
        for (byte& b : indices) {
            b = static_cast<byte>(rng() % 3 == 0 ? 255 : rng()); // much of it bright
        }
        Bytes rgb(3 * pixels);
        Bytes planes(3 * pixels); // each row as red, green, blue planes
        for (std::size_t p = 0; p < pixels; ++p) {
            rgb[3 * p] = colours.red[indices[p]];
            rgb[3 * p + 1] = colours.green[indices[p]];
            rgb[3 * p + 2] = colours.blue[indices[p]];
            const std::size_t y = p / s.inWidth;
            const std::size_t x = p % s.inWidth;
            for (int k = 0; k < 3; ++k) {
                planes[(3 * y + k) * s.inWidth + x] = rgb[3 * p + k];
            }
        }
        const Bytes want = ByBox(s, rgb);
        ASSERT_EQ(want.size(), 3 * static_cast<std::size_t>(s.outWidth) * s.outHeight);
        for (int way = 0; way < ways; ++way) {
            SCOPED_TRACE(testing::Message()
                         << s.inWidth << " x " << s.inHeight << " to " << s.outWidth << " x "
                         << s.outHeight << ", loops " << way);
            pixel_rows::BandFilter byIndex;
            pixel_rows::BandFilter byPlane;
            pixel_rows::StartBandFilter(&byIndex, s.inWidth, s.inHeight, s.outWidth, s.outHeight,
                                        sets[way]);
            pixel_rows::StartBandFilter(&byPlane, s.inWidth, s.inHeight, s.outWidth, s.outHeight,
                                        sets[way]);
            Bytes out(3 * static_cast<std::size_t>(s.outWidth));
            Bytes gotIndex;
            Bytes gotPlane;
            for (std::int32_t y = 0; y < s.inHeight; ++y) {
                const byte* row = indices.data() + std::size_t(y) * s.inWidth;
                if (pixel_rows::AddIndexRow(&byIndex, row, &colours, out.data())) {
                    gotIndex.insert(gotIndex.end(), out.begin(), out.end());
                }
                const byte* p = planes.data() + 3 * std::size_t(y) * s.inWidth;
                const byte* three[3] = {p, p + s.inWidth, p + 2 * s.inWidth};
                if (pixel_rows::AddPlaneRow(&byPlane, three, s.inWidth, out.data())) {
                    gotPlane.insert(gotPlane.end(), out.begin(), out.end());
                }
            }
            EXPECT_EQ(gotIndex, want);
            EXPECT_EQ(gotPlane, want);
        }
        // The line filter's rows of colours (a 24-bit picture read a row at
        // a time) are split into planes for it.
        pixel_rows::PictureRows shape;
        shape.width = s.inWidth;
        shape.height = s.inHeight;
        shape.indexed = false;
        pixel_rows::LineFilter line;
        pixel_rows::StartLineFilter(&line, &shape, s.outWidth, s.outHeight,
                                    pixel_rows::FastestBandKernels());
        Bytes out(3 * static_cast<std::size_t>(s.outWidth));
        Bytes got;
        for (std::int32_t y = 0; y < s.inHeight; ++y) {
            if (pixel_rows::FilterRow(&line, &shape, rgb.data() + 3 * std::size_t(y) * s.inWidth,
                                      out.data())) {
                got.insert(got.end(), out.begin(), out.end());
            }
        }
        EXPECT_EQ(got, want) << s.inWidth << " x " << s.inHeight << ", rows of colours";
    }
}

} // namespace
