// Where each display puts a screen, and the pixel under a pointer there.
#include "emulated_pc/screen_layout.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Case {
    const char* what;
    int screenWidth, screenHeight, rows;
    ScreenArea area;
    ScreenFit fit;
    ScreenPlace expected; // left, top, width, height, scale
};

const Case kCases[] = {
    {"mode 13h in a window, wider than 4:3",
     320,
     200,
     200,
     {1000, 700},
     ScreenFit::Any,
     {33, 0, 933, 699, 0}},
    {"mode 13h in a window, taller than 4:3",
     320,
     200,
     200,
     {640, 700},
     ScreenFit::Any,
     {0, 110, 640, 480, 0}},
    {"640 x 400 at 4:3, twice",
     640,
     400,
     400,
     {1920, 1080},
     ScreenFit::Whole,
     {320, 60, 1280, 960, 2}},
    {"640 x 400 at 4:3 in half blocks, 1:1",
     640,
     400,
     384,
     {650, 478},
     ScreenFit::AtMostOne,
     {5, 9, 640, 460, 1}},
    {"640 x 480 square, once",
     640,
     480,
     480,
     {1000, 700},
     ScreenFit::Whole,
     {180, 110, 640, 480, 1}},
    {"640 x 480 shrunk where 1:1 does not fit",
     640,
     480,
     480,
     {500, 400},
     ScreenFit::Whole,
     {0, 12, 500, 375, 0}},
    {"half blocks never enlarge an SVGA mode",
     640,
     480,
     464,
     {1000, 1000},
     ScreenFit::AtMostOne,
     {180, 268, 640, 464, 1}},
    {"units twice as tall as wide",
     320,
     200,
     200,
     {100, 100, 1, 2},
     ScreenFit::Any,
     {0, 31, 100, 37, 0}},
    {"a screen a unit wide still shows", 320, 200, 192, {1, 2}, ScreenFit::Any, {0, 0, 1, 1, 0}},
    {"no room", 320, 200, 200, {0, 100}, ScreenFit::Any, {}},
    {"no screen", 0, 200, 200, {100, 100}, ScreenFit::Whole, {}},
};

TEST(ScreenLayout, PlacesEachModeInItsShape) {
    for (const Case& c : kCases) {
        EXPECT_EQ(PlaceScreen(c.screenWidth, c.screenHeight, c.rows, c.area, c.fit), c.expected)
            << c.what;
    }
}

// 640 x 400 is 4:3 on every display and at every fit, as mode 13h is.
TEST(ScreenLayout, TallModesAreFourToThreeEverywhere) {
    for (ScreenFit fit : {ScreenFit::Any, ScreenFit::Whole, ScreenFit::AtMostOne}) {
        for (int width : {500, 640, 1280, 1919, 3000}) {
            for (int screen : {320, 640}) {
                const ScreenPlace p =
                    PlaceScreen(screen, screen * 5 / 8, screen * 5 / 8, {width, 5000}, fit);
                ASSERT_GT(p.width, 0);
                EXPECT_EQ(p.height, p.width * 3 / 4) << screen << " in " << width;
            }
        }
    }
}

// The middle of every screen pixel maps back to it, and points beside the
// screen to pixels off it, on the half pixel grid a pointer gives.
TEST(ScreenLayout, PointerMapsBackToThePixelUnderIt) {
    for (const Case& c : kCases) {
        const ScreenPlace p = PlaceScreen(c.screenWidth, c.screenHeight, c.rows, c.area, c.fit);
        if (p.width == 0 || p.width < c.screenWidth || p.height < c.rows) {
            continue; // shrunk: several pixels share a unit
        }
        SCOPED_TRACE(c.what);
        for (int x : {0, 1, c.screenWidth / 2, c.screenWidth - 1}) {
            for (int y : {0, 1, c.rows / 3, c.rows - 1}) {
                // (left + (x + 1/2) width / screenWidth) in 64ths of a unit.
                const std::int64_t px = std::int64_t{p.left} * 64 +
                                        (2 * x + 1) * std::int64_t{p.width} * 32 / c.screenWidth;
                const std::int64_t py =
                    std::int64_t{p.top} * 64 + (2 * y + 1) * std::int64_t{p.height} * 32 / c.rows;
                const ScreenPoint at = ScreenPixelAt(p, c.screenWidth, c.rows, px, py, 64);
                EXPECT_EQ(at.x, x);
                EXPECT_EQ(at.y, y);
            }
        }
        const ScreenPoint before = ScreenPixelAt(p, c.screenWidth, c.rows, p.left - 1, p.top - 1);
        EXPECT_LT(before.x, 0);
        EXPECT_LT(before.y, 0);
        const ScreenPoint after =
            ScreenPixelAt(p, c.screenWidth, c.rows, p.left + p.width, p.top + p.height);
        EXPECT_GE(after.x, c.screenWidth);
        EXPECT_GE(after.y, c.rows);
    }
    EXPECT_EQ(ScreenPixelAt(ScreenPlace{}, 320, 200, 5, 5).x, 0);
}

} // namespace
} // namespace platform
