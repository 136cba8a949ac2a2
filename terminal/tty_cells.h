// The emulated screen as character cells of a 24-bit colour terminal.
//
// A cell shows two pixels, one above the other: the upper half block
// U+2580 in the top pixel's colour on a background of the bottom pixel's.
// A terminal cell is about twice as tall as it is wide, so those pixels are
// square, and 320 x 200 at the 4:3 of a VGA monitor becomes a raster of
// W x 3W/4 pixels, fitted to the terminal and centred; the other modes
// take their own shape (emulated_pc/mode_shape.h) the same way.
//
// The console text of row 25 is kept apart: at terminal sizes its 8 x 8
// glyphs would be a blur, so the terminal's bottom line shows it as text,
// and the pixel rows that hold it (the last 8) are not drawn as pixels.
// The picture above keeps the scale of the whole screen.
#pragma once

#include "emulated_pc/display.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Screen rows 0 to 191 make the picture; 192 to 199 are text row 25.
constexpr int kPictureRows = kScreenHeight - 8;

// Where things go on a terminal of `columns` x `rows` cells, for a screen
// of `screenWidth` pixels a row whose first `screenRows` rows are the
// picture (mode 13h's 320 and 192 unless told).
struct TerminalLayout {
    int columns = 0;
    int rows = 0;
    int pictureLeft = 0; // first cell column of the picture
    int pictureTop = 0;  // first cell row of the picture
    int pictureColumns = 0;
    int pictureRows = 0; // cell rows, two pixel rows each
    int textLeft = 0;    // the text line is on the bottom row
    int textColumns = 0;
    int screenWidth = kScreenWidth;
    int screenRows = kPictureRows;

    bool operator==(const TerminalLayout&) const = default;
};

// Mode 13h's screen on a terminal of `columns` x `rows` cells.
TerminalLayout LayOutTerminal(int columns, int rows);

// A screen of `screenWidth` x `screenHeight` pixels whose first
// `screenRows` rows are the picture, placed by PlaceScreen
// (emulated_pc/screen_layout.h) in the shape its mode is shown in: mode
// 13h as large as fits, the other modes one pixel to a half cell where
// they fit (they do: the BIOS lists only those), shrunk where the
// terminal has since become smaller.
TerminalLayout LayOutTerminal(int columns, int rows, int screenWidth, int screenHeight,
                              int screenRows);

// The pixel rows of `screen` above its bottom text row.
int PictureRowsOf(const Screen& screen);

// What the half blocks can show one to one: a pixel a column, two a row,
// the bottom row kept for the text.
ScreenCapacity TerminalCapacity(int columns, int rows);

// A colour value that means the terminal's own default colours.
constexpr std::uint32_t kTerminalDefault = 0xFF000000;

// What one cell shows. `glyph` is kHalfBlock, a printable ASCII character
// (a space shows `background` only), or '\0' for a cell left in the
// terminal's default colours.
struct TerminalCell {
    char glyph = '\0';
    std::uint32_t foreground = kTerminalDefault;
    std::uint32_t background = kTerminalDefault;

    bool operator==(const TerminalCell&) const = default;
};
constexpr char kHalfBlock = '\x01';

// The colours of the text line: light grey on black, readable whatever the
// picture's palette, as the text mode of a PC shows its text.
constexpr std::uint32_t kTextInk = 0xC0C0C0;
constexpr std::uint32_t kTextPaper = 0x000000;

// How colours are given to the terminal: as 24-bit RGB, or as the nearest
// of xterm's 256 colours for terminals that have no more (each cell then
// holds the RGB of that colour).
enum class TerminalColours { Direct, Xterm256 };

struct TerminalCells {
    TerminalLayout layout;
    std::vector<TerminalCell> cells; // row after row
    TerminalColours colours = TerminalColours::Direct;
};

// The cells that show `screen` with `layout`. `status` (the picture's name
// and place) goes at the right end of the bottom line, as much of its end
// as fits beside the console's text; characters other than printable ASCII
// show as "?".
void ScreenToCells(const Screen& screen, const TerminalLayout& layout, TerminalCells& out,
                   std::string_view status = {}, TerminalColours colours = TerminalColours::Direct);

// Appends to `out` the escape sequences and characters that turn a
// terminal showing `before` into one showing `now`: only the cells that
// differ. With no `before`, or one of another layout, the terminal is
// cleared and everything drawn.
void AppendCellChanges(const TerminalCells& now, const TerminalCells* before, std::string& out);

} // namespace platform
