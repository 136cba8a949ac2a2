// The terminal's mouse reports as the PC's mouse driver sees them: cells
// onto screen pixels through the layout, buttons and the wheel.
#include "terminal/tty_mouse.h"

#include "emulated_pc/machine.h"
#include "emulated_pc/pc.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TerminalMouse, CellsMapOntoTheScreenAsTheyShowIt) {
    // 64 x 40: 64 picture columns of 5 screen pixels, 23 cell rows (46
    // pixel rows for the 192 picture rows) from row 9, the text line below.
    TerminalLayout layout = LayOutTerminal(64, 40);
    ASSERT_EQ(layout.pictureColumns, 64);
    ASSERT_EQ(layout.pictureLeft, 0);
    ASSERT_EQ(layout.pictureRows, 23);
    ASSERT_EQ(layout.pictureTop, 8);
    struct Case {
        int column, row; // from 1
        int x, y;
    };
    const Case cases[] = {
        {1, 9, 2, 4},       // the middle of the first cell
        {64, 9, 317, 4},    // the last column
        {33, 31, 162, 187}, // the last picture row
        {33, 8, 162, -5},   // above the picture: the driver clamps it
        {33, 40, 162, 262}, // the text line, below the picture rows
    };
    for (const Case& c : cases) {
        ScreenPoint p = CellToScreen(layout, c.column, c.row);
        EXPECT_EQ(p.x, c.x) << c.column << "," << c.row;
        EXPECT_EQ(p.y, c.y) << c.column << "," << c.row;
    }
    // A wide terminal centres the picture: the cells beside it lie off
    // the screen, to the left negative.
    TerminalLayout wide = LayOutTerminal(200, 30);
    ASSERT_GT(wide.pictureLeft, 0);
    EXPECT_LT(CellToScreen(wide, 1, 1).x, 0);
    EXPECT_EQ(CellToScreen(wide, wide.pictureLeft + 1, 1).x, 320 / (2 * wide.pictureColumns));
    // No picture at all: the corner.
    ScreenPoint none = CellToScreen(LayOutTerminal(0, 0), 5, 5);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
}

// On a terminal that draws pixels the pointer is over the picture's pixel
// under the middle of its cell, in the mode's own size: 640 x 480 twice
// enlarged on 200 x 60 cells of 8 x 16 (1280 x 928 pixels from cell 21).
TEST(TerminalMouse, CellsOverRealPixelsMapOntoTheModesPixels) {
    PixelLayout layout = LayOutPixels(200, 60, 8, 16, 640, 480, 464);
    ASSERT_EQ(layout.width, 1280);
    ASSERT_EQ(layout.left, 20);
    ASSERT_EQ(layout.top, 0);
    struct Case {
        int column, row; // from 1
        int x, y;
    };
    const Case cases[] = {
        {21, 1, 2, 4},       // the first cell: its middle, pixel (4, 8)
        {31, 6, 42, 44},     // ten cells right, five down
        {180, 58, 638, 460}, // the last cell of the picture
        {20, 1, -2, 4},      // left of the picture
    };
    for (const Case& c : cases) {
        ScreenPoint p = CellToScreen(layout, c.column, c.row);
        EXPECT_EQ(p.x, c.x) << c.column << "," << c.row;
        EXPECT_EQ(p.y, c.y) << c.column << "," << c.row;
    }
}

class TerminalMouseDriver : public testing::Test {
  protected:
    void SetUp() override {
        ResetMachine();
        AttachMouse(true);
        pc::REGS r{};
        r.x.ax = 0x0011; // the wheel in BH
        pc::int86(0x33, &r, &r);
    }
    void TearDown() override { ResetMachine(); }
    static pc::REGS Read() {
        pc::REGS r{};
        r.x.ax = 0x0003;
        pc::int86(0x33, &r, &r);
        return r;
    }
    TerminalLayout layout = LayOutTerminal(64, 40);
};

TEST_F(TerminalMouseDriver, ButtonsAndWheelReachTheDriver) {
    int row = layout.pictureTop + 1;
    GiveMouseReport({0, 41, row, false}, layout); // left down
    pc::REGS r = Read();
    EXPECT_EQ(r.h.bl, 1);
    EXPECT_EQ(r.x.cx, 2 * 202);
    GiveMouseReport({32, 51, row, false}, layout); // dragged 10 cells right
    EXPECT_EQ(Read().x.cx, 2 * 252);
    GiveMouseReport({0, 51, row, true}, layout);
    EXPECT_EQ(Read().h.bl, 0);
    GiveMouseReport({2, 51, row, false}, layout); // the terminal's 2 is right
    EXPECT_EQ(Read().h.bl, 2);
    GiveMouseReport({1, 51, row, false}, layout); // and 1 the middle
    EXPECT_EQ(Read().h.bl, 6);
    GiveMouseReport({3, 51, row, false}, layout); // an older report's release
    EXPECT_EQ(Read().h.bl, 0);
    GiveMouseReport({64, 51, row, false}, layout);
    GiveMouseReport({64, 51, row, false}, layout);
    EXPECT_EQ(static_cast<std::int8_t>(Read().h.bh), -2); // up: away from the user
    GiveMouseReport({65, 51, row, false}, layout);
    GiveMouseReport({66, 51, row, false}, layout); // sideways: nothing
    EXPECT_EQ(static_cast<std::int8_t>(Read().h.bh), 1);
}

} // namespace
} // namespace platform
