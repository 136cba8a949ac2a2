#include "terminal/tty_mouse.h"

#include "emulated_pc/screen_layout.h"

namespace platform {
namespace {

constexpr int kButtonBits = 3;
constexpr int kMotion = 32;
constexpr int kWheel = 64;

} // namespace

// The screen placed over cell columns pictureLeft on and over half cell
// rows 2 x pictureTop on (tty_cells.cpp); the middle of cell (c, r) is
// half a cell from its corner, in halves of a cell column and quarters of
// a cell row.
ScreenPoint CellToScreen(const TerminalLayout& layout, int column, int row) {
    const ScreenPlace place{layout.pictureLeft, 2 * layout.pictureTop, layout.pictureColumns,
                            2 * layout.pictureRows};
    return ScreenPixelAt(place, layout.screenWidth, layout.screenRows, 2 * (column - 1) + 1,
                         2 * (2 * (row - 1) + 1), 2);
}

ScreenPoint CellToScreen(const PixelLayout& layout, int column, int row) {
    const ScreenPlace place{layout.left * layout.cellWidth, layout.top * layout.cellHeight,
                            layout.width, layout.height};
    return ScreenPixelAt(place, layout.screenWidth, layout.screenRows,
                         std::int64_t{2 * (column - 1) + 1} * layout.cellWidth,
                         std::int64_t{2 * (row - 1) + 1} * layout.cellHeight, 2);
}

void GiveMouseReport(const TerminalMouseReport& report, const TerminalLayout& layout) {
    GiveMouseReport(report, CellToScreen(layout, report.column, report.row));
}

void GiveMouseReport(const TerminalMouseReport& report, ScreenPoint at) {
    MouseMovedTo(at.x, at.y);
    int button = report.code & kButtonBits;
    if ((report.code & kWheel) != 0) {
        // 64 up (away from the user), 65 down; 66 and 67 sideways.
        if (button == 0) {
            MouseWheel(-1);
        } else if (button == 1) {
            MouseWheel(1);
        }
        return;
    }
    if ((report.code & kMotion) != 0) {
        return;
    }
    if (button == kButtonBits) {
        // The older reports' release, of whichever button it was.
        for (int b = 0; b < 3; ++b) {
            MouseButton(b, false);
        }
        return;
    }
    // The terminal counts left, middle, right; the driver left, right, middle.
    static constexpr int kDriverButton[] = {0, 2, 1};
    MouseButton(kDriverButton[button], !report.release);
}

} // namespace platform
