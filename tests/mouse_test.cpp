// The mouse driver of the emulated PC, called through INT 33h as a PC
// program calls it, against what a display reports.
#include "emulated_pc.h"

#include "emulated_pc/mouse.h"

#include <climits>
#include <cstdint>

namespace {

using platform::MouseButton;
using platform::MouseMovedTo;
using platform::MouseWheel;

pc::REGS Mouse(std::uint16_t function) {
    pc::REGS r{};
    r.x.ax = function;
    pc::int86(0x33, &r, &r);
    return r;
}

struct Position {
    int buttons, x, y, wheel;
};
Position Read() {
    pc::REGS r = Mouse(0x0003);
    return {r.x.bx & 0x07, r.x.cx, r.x.dx, static_cast<std::int8_t>(r.h.bh)};
}

class MouseDriver : public EmulatedPc {
  protected:
    void SetUp() override {
        PowerOnWithMouse({});
        SetMode(0x13);
    }
};

TEST_F(MouseDriver, ResetFindsAThreeButtonMouse) {
    pc::REGS r = Mouse(0x0000);
    EXPECT_EQ(r.x.ax, 0xFFFF);
    EXPECT_EQ(r.x.bx, 3);
}

TEST_F(MouseDriver, NoMouseMeansNoDriver) {
    PowerOn({});
    SetMode(0x13);
    EXPECT_EQ(Mouse(0x0000).x.ax, 0);
    pc::REGS r{};
    r.x.ax = 0x0003;
    r.x.bx = 0x1234;
    r.x.cx = 0x5678;
    pc::int86(0x33, &r, &r);
    EXPECT_EQ(r.x.bx, 0x1234); // nothing answered
    EXPECT_EQ(r.x.cx, 0x5678);
}

TEST_F(MouseDriver, ClosingTheDisplayTakesTheMouseAway) {
    SetMode(3);
    EXPECT_EQ(Mouse(0x0000).x.ax, 0);
}

// Mode 13h positions as drivers give them: the column doubled.
TEST_F(MouseDriver, PositionsAreClampedAndTheColumnDoubled) {
    struct Case {
        int x, y, cx, dx;
    };
    const Case cases[] = {
        {0, 0, 0, 0},   {319, 199, 638, 199}, {160, 100, 320, 100},
        {-5, -7, 0, 0}, {400, 250, 638, 199}, {1, 2, 2, 2},
    };
    for (const Case& c : cases) {
        MouseMovedTo(c.x, c.y);
        Position p = Read();
        EXPECT_EQ(p.x, c.cx) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.dx) << c.x << "," << c.y;
    }
}

TEST_F(MouseDriver, StartsInTheCentreWithNoButtons) {
    Position p = Read();
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 100);
    EXPECT_EQ(p.buttons, 0);
}

TEST_F(MouseDriver, ButtonsAreBitsLeftRightMiddle) {
    MouseButton(0, true);
    EXPECT_EQ(Read().buttons, 1);
    MouseButton(2, true);
    EXPECT_EQ(Read().buttons, 5);
    MouseButton(1, true);
    MouseButton(0, false);
    EXPECT_EQ(Read().buttons, 6);
    MouseButton(7, true); // no such button
    MouseButton(-1, true);
    EXPECT_EQ(Read().buttons, 6);
}

// Two mickeys a screen pixel either way, counted from the last call and
// signed, through clamping at the screen's edge.
TEST_F(MouseDriver, MotionCountersCountSinceTheLastCall) {
    MouseMovedTo(100, 50);
    Mouse(0x000B);
    MouseMovedTo(110, 40);
    MouseMovedTo(105, 45);
    pc::REGS r = Mouse(0x000B);
    EXPECT_EQ(static_cast<std::int16_t>(r.x.cx), 10);
    EXPECT_EQ(static_cast<std::int16_t>(r.x.dx), -10);
    r = Mouse(0x000B);
    EXPECT_EQ(r.x.cx, 0);
    EXPECT_EQ(r.x.dx, 0);
    MouseMovedTo(-100, 500); // held at (0, 199)
    r = Mouse(0x000B);
    EXPECT_EQ(static_cast<std::int16_t>(r.x.cx), -210);
    EXPECT_EQ(static_cast<std::int16_t>(r.x.dx), 308);
}

TEST_F(MouseDriver, PressAndReleaseDataCountAndKeepTheLastPlace) {
    auto data = [](std::uint16_t function, std::uint16_t button) {
        pc::REGS r{};
        r.x.ax = function;
        r.x.bx = button;
        pc::int86(0x33, &r, &r);
        return r;
    };
    MouseMovedTo(10, 20);
    MouseButton(0, true);
    MouseMovedTo(30, 40);
    MouseButton(0, false);
    MouseButton(0, true);
    MouseMovedTo(50, 60);
    pc::REGS r = data(0x0005, 0);
    EXPECT_EQ(r.x.ax, 1); // down now
    EXPECT_EQ(r.x.bx, 2);
    EXPECT_EQ(r.x.cx, 60); // the last press, at (30, 40)
    EXPECT_EQ(r.x.dx, 40);
    EXPECT_EQ(data(0x0005, 0).x.bx, 0);
    r = data(0x0006, 0);
    EXPECT_EQ(r.x.bx, 1);
    EXPECT_EQ(r.x.cx, 60);
    EXPECT_EQ(data(0x0005, 1).x.bx, 0); // the right button was never pressed
    MouseButton(2, true);
    Mouse(0x0000);
    EXPECT_EQ(data(0x0005, 2).x.bx, 0); // reset forgets them
}

TEST_F(MouseDriver, ResetClearsCountersAndKeepsThePosition) {
    MouseMovedTo(10, 20);
    Mouse(0x0000);
    pc::REGS r = Mouse(0x000B);
    EXPECT_EQ(r.x.cx, 0);
    EXPECT_EQ(r.x.dx, 0);
    Position p = Read();
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 20);
}

TEST_F(MouseDriver, WheelIsReportedOnlyOnceTheExtensionIsAskedFor) {
    MouseWheel(2);
    EXPECT_EQ(Read().wheel, 0);
    pc::REGS r = Mouse(0x0011);
    EXPECT_EQ(r.x.ax, 0x574D);
    EXPECT_EQ(r.x.cx & 1, 1);
    MouseWheel(-1);
    MouseWheel(-2);
    EXPECT_EQ(Read().wheel, -3); // away from the user: negative
    EXPECT_EQ(Read().wheel, 0);  // counted since the last call
    MouseWheel(500);
    EXPECT_EQ(Read().wheel, 127);
    Mouse(0x0000); // a reset turns the extension off again
    MouseWheel(1);
    EXPECT_EQ(Read().wheel, 0);
}

// Any count a display may report, the extremes too, ends at the counter's
// limits without overflowing on the way (the sanitized build checks).
TEST_F(MouseDriver, WheelCountsOfAnySizeStopAtTheLimits) {
    Mouse(0x0011);
    MouseWheel(100);
    MouseWheel(INT_MAX);
    EXPECT_EQ(Read().wheel, 127);
    MouseWheel(-100);
    MouseWheel(INT_MIN);
    EXPECT_EQ(Read().wheel, -128);
    MouseWheel(INT_MAX);
    MouseWheel(INT_MIN);
    EXPECT_EQ(Read().wheel, -128);
    MouseWheel(INT_MIN);
    MouseWheel(200);
    EXPECT_EQ(Read().wheel, 72);
}

TEST_F(MouseDriver, WheelInBhLeavesTheButtonsInBl) {
    Mouse(0x0011);
    MouseButton(1, true);
    MouseWheel(1);
    pc::REGS r = Mouse(0x0003);
    EXPECT_EQ(r.h.bl, 2);
    EXPECT_EQ(r.h.bh, 1);
}

// Giving up the time slice blocks only while nothing new is there.
TEST_F(MouseDriver, TimeSliceReturnsOnUnreadMouseInput) {
    pc::REGS r{};
    r.x.ax = 0x1680;
    MouseMovedTo(5, 5);
    platform::TimePoint before = platform::Now();
    pc::int86(0x2F, &r, &r);
    EXPECT_EQ(r.h.al, 0);
    EXPECT_EQ(platform::Now(), before); // did not wait
    Read();
    r.x.ax = 0x1680;
    pc::int86(0x2F, &r, &r); // nothing left to play: waited, then Esc
    EXPECT_TRUE(display->ranOutOfKeys());
    EXPECT_EQ(pc::getch(), 27);
}

TEST_F(MouseDriver, TheRecorderPlaysPointerStepsOneAtATime) {
    PowerOnWithMouse(platform::Drag(10, 10, 30, 20, 2));
    SetMode(0x13);
    pc::REGS idle{};
    std::vector<Position> seen;
    for (int i = 0; i < 5; ++i) {
        idle.x.ax = 0x1680;
        pc::int86(0x2F, &idle, &idle);
        seen.push_back(Read());
    }
    const Position expected[] = {
        {0, 20, 10, 0}, {1, 20, 10, 0}, {1, 40, 15, 0}, {1, 60, 20, 0}, {0, 60, 20, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].buttons, expected[i].buttons) << i;
        EXPECT_EQ(seen[i].x, expected[i].x) << i;
        EXPECT_EQ(seen[i].y, expected[i].y) << i;
    }
}

} // namespace
