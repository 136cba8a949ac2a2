// The emulated screen as the terminals that draw real pixels take it: the
// picture part of the frame as colour indices with its colour table, and
// where on the terminal, in cells and pixels, it is drawn.
#pragma once

#include "emulated_pc/display.h"
#include "terminal/tty_cells.h"

#include <cstdint>

namespace platform {

// `height` rows of `width` indices, `stride` apart, into 256 colours.
struct IndexedFrame {
    const std::uint8_t* index = nullptr;
    const std::uint32_t* palette = nullptr; // 0x00RRGGBB
    int width = 0;
    int height = 0;
    int stride = 0;
};

// The part of `screen` drawn as pixels: all its rows but the text row at
// the bottom, which the terminal shows as text.
IndexedFrame PictureOf(const Screen& screen);

// Where the picture goes on a terminal of `columns` x `rows` cells of
// `cellWidth` x `cellHeight` pixels: placed by PlaceScreen
// (emulated_pc/screen_layout.h) in the shape its mode is shown in, at the
// largest whole scale whose picture fits above the bottom row (or shrunk
// to fit when not even 1:1 does), centred to the cell.
struct PixelLayout {
    int columns = 0;
    int rows = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    int left = 0; // the first cell column and row of the picture
    int top = 0;
    int width = 0; // the picture's size in the terminal's pixels
    int height = 0;
    int cellColumns = 0; // the cells it covers
    int cellRows = 0;
    int screenWidth = 0; // the screen's pixels across, and the rows drawn
    int screenRows = 0;
    TerminalLayout text; // the bottom row; no picture cells

    bool operator==(const PixelLayout&) const = default;
};

// `mostWidth` x `mostHeight`, where above 0, is the largest image the
// terminal draws (xterm's sixel images stop at 1000 x 1000 by default,
// as XTSMGRAPHICS tells): the picture keeps within it too.
PixelLayout LayOutPixels(int columns, int rows, int cellWidth, int cellHeight, int screenWidth,
                         int screenHeight, int pictureRows, int mostWidth = 0, int mostHeight = 0);

} // namespace platform
