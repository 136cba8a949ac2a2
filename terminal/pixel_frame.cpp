#include "terminal/pixel_frame.h"

#include "emulated_pc/mode_shape.h"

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
    layout.text = LayOutTerminal(columns, rows);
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
    // The whole screen, shown W pixels wide in the shape its mode is shown
    // in (shown.width x shown.height), is W shown.height / shown.width
    // tall, of which the picture's rows take their share, pictureRows of
    // screenHeight.
    const ShownShape shown = ShownShapeOf(screenWidth, screenHeight);
    const long across = long{shown.width} * screenHeight;
    const long down = long{shown.height} * pictureRows;
    auto heightFor = [&](long width) { return width * down / across; };
    long width = std::min(areaWidth, areaHeight * across / down);
    while (width > 0 && heightFor(width) > areaHeight) {
        --width;
    }
    if (width >= screenWidth) {
        width -= width % screenWidth; // a whole scale: every screen pixel as wide as the next
    }
    long height = heightFor(width);
    if (width <= 0 || height <= 0) {
        layout.text.pictureColumns = layout.text.pictureRows = 0;
        return layout;
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.cellColumns = static_cast<int>((width + cellWidth - 1) / cellWidth);
    layout.cellRows = static_cast<int>((height + cellHeight - 1) / cellHeight);
    layout.left = (columns - layout.cellColumns) / 2;
    layout.top = (rows - 1 - layout.cellRows) / 2;
    // The text row under it as under the half blocks, as wide as the picture.
    layout.text.pictureColumns = layout.text.pictureRows = 0;
    layout.text.pictureLeft = layout.text.pictureTop = 0;
    layout.text.textColumns = std::min(columns, std::max(layout.cellColumns, kTextColumns));
    layout.text.textLeft = (columns - layout.text.textColumns) / 2;
    return layout;
}

} // namespace platform
