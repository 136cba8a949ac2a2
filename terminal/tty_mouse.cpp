#include "terminal/tty_mouse.h"

namespace platform {
namespace {

constexpr int kButtonBits = 3;
constexpr int kMotion = 32;
constexpr int kWheel = 64;

} // namespace

// Cell column c shows screen columns from c x 320 / width on, and cell row
// r the screen rows from 2r x 192 / (2 x rows) on (tty_cells.cpp); the
// middle of the cell is half a cell further.
ScreenPoint CellToScreen(const TerminalLayout& layout, int column, int row) {
    if (layout.pictureColumns <= 0 || layout.pictureRows <= 0) {
        return ScreenPoint{0, 0};
    }
    int c = column - 1 - layout.pictureLeft;
    int r = row - 1 - layout.pictureTop;
    return ScreenPoint{FloorDiv((2 * c + 1) * layout.screenWidth, 2 * layout.pictureColumns),
                       FloorDiv((2 * r + 1) * layout.screenRows, 2 * layout.pictureRows)};
}

void GiveMouseReport(const TerminalMouseReport& report, const TerminalLayout& layout) {
    ScreenPoint at = CellToScreen(layout, report.column, report.row);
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
