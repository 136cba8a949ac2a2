// The terminal's half blocks and the SVGA modes: what a terminal tells the
// BIOS it can show, and a screen of another size drawn and pointed at one
// pixel to a half cell.
#include "terminal/pixel_frame.h"
#include "terminal/tty_cells.h"
#include "terminal/tty_mouse.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TerminalModes, CapacityIsTheColumnsAndTwiceTheRowsAboveTheText) {
    struct Case {
        int columns, rows, width, height;
    };
    const Case cases[] = {
        {80, 24, 80, 46}, {320, 101, 320, 200}, {641, 242, 641, 482}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        ScreenCapacity can = TerminalCapacity(c.columns, c.rows);
        EXPECT_EQ(can.width, c.width) << c.columns;
        EXPECT_EQ(can.height, c.height) << c.rows;
    }
}

TEST(TerminalModes, AnSvgaScreenIsDrawnOnePixelToAHalfCell) {
    Screen screen;
    screen.width = 640;
    screen.height = 480;
    screen.rgb.assign(640u * 480u, 0);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            screen.rgb[static_cast<std::size_t>(y) * 640 + x] =
                static_cast<std::uint32_t>((x * 3 + y * 5) & 0xFFFFFF);
        }
    }
    screen.text.assign(30, std::string(80, '\0'));
    screen.text.back().replace(0, 6, "(0, 0)");
    ASSERT_EQ(PictureRowsOf(screen), 464);
    // 640 columns, 232 cell rows above the text line, and room to spare.
    TerminalLayout layout = LayOutTerminal(650, 240, 640, 480, PictureRowsOf(screen));
    EXPECT_EQ(layout.pictureColumns, 640);
    EXPECT_EQ(layout.pictureRows, 232);
    TerminalCells cells;
    ScreenToCells(screen, layout, cells);
    int wrong = 0;
    for (int r = 0; r < 232; ++r) {
        for (int c = 0; c < 640; ++c) {
            const TerminalCell& cell =
                cells.cells[static_cast<std::size_t>(layout.pictureTop + r) * 650 +
                            layout.pictureLeft + c];
            std::uint32_t top = screen.rgb[static_cast<std::size_t>(2 * r) * 640 + c];
            std::uint32_t bottom = screen.rgb[static_cast<std::size_t>(2 * r + 1) * 640 + c];
            wrong += cell.foreground != top || cell.background != bottom;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cells.cells[239u * 650u + static_cast<std::size_t>(layout.textLeft)].glyph, '(');
    // The pointer over a cell is over its top pixel's row pair, its column.
    ScreenPoint at = CellToScreen(layout, layout.pictureLeft + 101, layout.pictureTop + 51);
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 101);
    // A terminal made smaller since: the screen shrunk to fit, its shape kept.
    TerminalLayout small = LayOutTerminal(100, 41, 640, 480, 464);
    EXPECT_EQ(small.pictureColumns, 100);
    EXPECT_NEAR(small.pictureRows * 2.0, 464.0 * 100 / 640, 2.0);
}

TEST(TerminalModes, TruePixelsTakeTheModesSizeInSquarePixels) {
    Screen screen;
    screen.width = 640;
    screen.height = 480;
    screen.rgb.assign(640u * 480u, 0);
    screen.index.assign(640u * 480u, 7);
    screen.text.assign(30, std::string(80, '\0'));
    IndexedFrame frame = PictureOf(screen);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 464); // above the 8 x 16 status row
    EXPECT_EQ(frame.stride, 640);
    // 200 x 60 cells of 8 x 16: 1600 x 944 pixels above the text line; at
    // a whole scale of 2, 1280 x 928.
    PixelLayout l = LayOutPixels(200, 60, 8, 16, 640, 480, 464);
    EXPECT_EQ(l.width, 1280);
    EXPECT_EQ(l.height, 928);
}

} // namespace
} // namespace platform
