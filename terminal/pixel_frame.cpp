/*
 * Describes a screen as an indexed frame and places its picture on a terminal that shows real
 * pixels. The frame points into the screen's own buffers, so it must not outlive them. The layout
 * turns cells into a pixel area, lets PlaceScreen fit the whole screen in it, then turns the
 * result back into cells for centring.
 */
#include "terminal/pixel_frame.h"

#include "emulated_pc/screen_layout.h"

#include <algorithm>

namespace platform {

IndexedFrame PictureOf(const Screen& screen) {
    return IndexedFrame{screen.index.data(), screen.palette.data(), screen.width,
                        PictureRowsOf(screen), screen.width};
}

PixelLayout LayOutPixels(int columns, int rows, int cellWidth, int cellHeight, int screenWidth,
                         int screenHeight, int pictureRows, int mostWidth, int mostHeight) {
    PixelLayout layout;
    layout.columns = columns;
    layout.rows = rows;
    layout.cellWidth = cellWidth;
    layout.cellHeight = cellHeight;
    layout.screenWidth = screenWidth;
    layout.screenRows = pictureRows;
    layout.text = LayOutTerminal(columns, rows);
    // One row is kept for text, so a single row leaves no room for a picture. The cell size is
    // also a divisor below and must not be zero.
    if (columns <= 0 || rows <= 1 || cellWidth <= 0 || cellHeight <= 0 || screenWidth <= 0 ||
        screenHeight <= 0 || pictureRows <= 0) {
        layout.text.pictureColumns = layout.text.pictureRows = 0;
        return layout;
    }
    long areaWidth = static_cast<long>(columns) * cellWidth;
    long areaHeight = static_cast<long>(rows - 1) * cellHeight;
    if (mostWidth > 0) {
        areaWidth = std::min<long>(areaWidth, mostWidth);
    }
    if (mostHeight > 0) {
        areaHeight = std::min<long>(areaHeight, mostHeight);
    }
    const ScreenPlace place = PlaceScreen(
        screenWidth, screenHeight, pictureRows,
        ScreenArea{static_cast<int>(areaWidth), static_cast<int>(areaHeight)}, ScreenFit::Whole);
    if (place.width <= 0) {
        layout.text.pictureColumns = layout.text.pictureRows = 0;
        return layout;
    }
    const long width = place.width;
    const long height = place.height;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    // Rounded up, so a partly covered cell counts as taken: 645 pixels over cells of 8 take 81
    // columns, and in 100 columns the picture starts at column 9.
    layout.cellColumns = static_cast<int>((width + cellWidth - 1) / cellWidth);
    layout.cellRows = static_cast<int>((height + cellHeight - 1) / cellHeight);
    layout.left = (columns - layout.cellColumns) / 2;
    layout.top = (rows - 1 - layout.cellRows) / 2;
    // The text row under it as under the half blocks, as wide as the picture.
    layout.text.pictureColumns = layout.text.pictureRows = 0;
    layout.text.pictureLeft = layout.text.pictureTop = 0;
    // Widened to kTextColumns under a narrow picture, but never past the terminal's own columns.
    layout.text.textColumns = std::min(columns, std::max(layout.cellColumns, kTextColumns));
    layout.text.textLeft = (columns - layout.text.textColumns) / 2;
    return layout;
}

} // namespace platform
