// The window's mouse as the PC's driver is told it: positions through the
// letterbox, the wheel's direction, the buttons. No window is needed.
#include "window/window_pointer.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

using platform::WindowSizes;
using platform::WindowToScreen;

// Mode 13h in a window of 320 x 240 units: its 200 rows fill the 240.
platform::ScreenPoint LogicalToScreen(int x, int y) {
    return WindowToScreen(x, y, WindowSizes{320, 240, 320, 240}, 320, 200);
}

// Rows shrink by 200/240 while x passes unchanged: y = 5 gives 4.17, so 4, and y = 6 exactly 5.
// The row at -1 gives -0.83 and must come out as -1, which truncation toward zero would turn into
// 0. Points outside the picture are scaled on, not clamped.
TEST(WindowPointer, LogicalUnitsMapOntoTheScreenRows) {
    struct Case {
        int x, y, screenX, screenY;
    };
    const Case cases[] = {
        {0, 0, 0, 0},   {319, 239, 319, 199}, {160, 120, 160, 100}, {10, 5, 10, 4},
        {10, 6, 10, 5}, {-3, -1, -3, -1},     {400, 300, 400, 250}, {0, -6, 0, -5},
    };
    for (const Case& c : cases) {
        platform::ScreenPoint p = LogicalToScreen(c.x, c.y);
        EXPECT_EQ(p.x, c.screenX) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.screenY) << c.x << "," << c.y;
    }
}

TEST(WindowPointer, WheelAwayFromTheUserIsNegative) {
    EXPECT_EQ(platform::WheelClicksTowardUser(1, SDL_MOUSEWHEEL_NORMAL), -1);
    EXPECT_EQ(platform::WheelClicksTowardUser(-2, SDL_MOUSEWHEEL_NORMAL), 2);
    EXPECT_EQ(platform::WheelClicksTowardUser(1, SDL_MOUSEWHEEL_FLIPPED), 1);
    EXPECT_EQ(platform::WheelClicksTowardUser(0, SDL_MOUSEWHEEL_NORMAL), 0);
    // The extremes, each negated safely (the sanitized build checks).
    constexpr Sint32 kMost = std::numeric_limits<Sint32>::max();
    // The least value has no positive counterpart in 32 bits, so its negation must stop at kMost.
    constexpr Sint32 kLeast = std::numeric_limits<Sint32>::min();
    EXPECT_EQ(platform::WheelClicksTowardUser(kLeast, SDL_MOUSEWHEEL_NORMAL), kMost);
    // Flipped, kLeast could pass unchanged, yet -kMost is expected: the result stays within the
    // range that can be negated again.
    EXPECT_EQ(platform::WheelClicksTowardUser(kLeast, SDL_MOUSEWHEEL_FLIPPED), -kMost);
    EXPECT_EQ(platform::WheelClicksTowardUser(kMost, SDL_MOUSEWHEEL_NORMAL), -kMost);
    EXPECT_EQ(platform::WheelClicksTowardUser(kMost, SDL_MOUSEWHEEL_FLIPPED), kMost);
}

// SDL numbers the middle button 2 and the right one 3, so subtracting 1 would swap them; a button
// without a driver number gives -1.
TEST(WindowPointer, ButtonsLeftRightMiddle) {
    EXPECT_EQ(platform::DriverButton(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(platform::DriverButton(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(platform::DriverButton(SDL_BUTTON_MIDDLE), 2);
    EXPECT_EQ(platform::DriverButton(SDL_BUTTON_X1), -1);
}

} // namespace
