// The page's own look-up of the screen's colours: every pixel of the band
// the colour its index names, as the canvas lays it out (red, green, blue,
// opaque alpha), whether the band is looked up one pixel or two at a time,
// and the rows outside the band left as they were.
#include "web/canvas_colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kUntouched = 0x12345678;

std::array<std::uint32_t, 256> Palette(std::uint32_t seed) {
    std::array<std::uint32_t, 256> palette{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        palette[i] = ((i * 2654435761u) ^ seed) & 0xFFFFFF;
    }
    return palette;
}

std::uint32_t OnCanvas(std::uint32_t rgb) {
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

struct Band {
    const char* name;
    int width;
    int height;
    int first;
    int end;
};

// Small bands are looked up a pixel at a time, large ones (more than the
// 65,536 pairs) two at a time; an odd width puts the band's first pixel at
// an odd place and leaves one pixel over at its end.
const Band kBands[] = {
    {"small", 320, 200, 5, 17},
    {"one pixel", 1, 1, 0, 1},
    {"large, whole", 2880, 1800, 0, 1800},
    {"large, odd width, odd start", 2881, 300, 1, 299},
    {"large, odd width, last rows", 1001, 400, 250, 400},
};

class CanvasColours : public testing::TestWithParam<Band> {};

TEST_P(CanvasColours, EveryPixelOfTheBandItsColour) {
    const Band band = GetParam();
    const std::size_t count = std::size_t(band.width) * std::size_t(band.height);
    std::vector<std::uint8_t> screen(count);
    for (std::size_t i = 0; i < count; ++i) {
        screen[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
    }
    std::uint32_t* canvas = page::CanvasPixels(band.width, band.height);
    ASSERT_NE(canvas, nullptr);
    // Twice, with new colours the second time: what was made from the
    // first colours (the pair table) is not used for the second.
    for (std::uint32_t seed : {0x000000u, 0xA5C3E1u}) {
        const auto palette = Palette(seed);
        std::fill(canvas, canvas + count, kUntouched);
        page::ColourRows(screen.data(), palette.data(), band.width, band.first, band.end);
        for (int y = 0; y < band.height; ++y) {
            const bool inBand = y >= band.first && y < band.end;
            for (int x = 0; x < band.width; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(band.width) + std::size_t(x);
                const std::uint32_t expected = inBand ? OnCanvas(palette[screen[at]]) : kUntouched;
                ASSERT_EQ(canvas[at], expected) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, CanvasColours, testing::ValuesIn(kBands),
                         [](const testing::TestParamInfo<Band>& p) {
                             std::string name = p.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// A band that reaches past the canvas's pixels (a frame of another size
// than the canvas was made for) writes nothing.
TEST(CanvasColoursOutside, BandPastTheCanvasWritesNothing) {
    std::uint32_t* canvas = page::CanvasPixels(16, 4);
    ASSERT_NE(canvas, nullptr);
    std::fill(canvas, canvas + 64, kUntouched);
    const std::vector<std::uint8_t> screen(16 * 8, 1);
    const auto palette = Palette(7);
    page::ColourRows(screen.data(), palette.data(), 16, 2, 8);
    page::ColourRows(screen.data(), palette.data(), 32, 0, 4);
    page::ColourRows(screen.data(), palette.data(), 16, -1, 2);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(canvas[i], kUntouched) << i;
    }
}

} // namespace
