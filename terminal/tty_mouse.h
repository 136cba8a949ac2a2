// xterm's mouse reports (see tty_keys.h) as the PC's mouse driver is told
// them: the cell under the pointer mapped onto the 320 x 200 screen the
// way the cells show it, the buttons and the wheel.
#pragma once

#include "emulated_pc/mouse.h"
#include "terminal/pixel_frame.h"
#include "terminal/tty_cells.h"
#include "terminal/tty_keys.h"

namespace platform {

// The screen pixel at the middle of cell (column, row), counted from 1 as
// the reports count them. Cells beside the picture give points off the
// screen, which the driver clamps to its edge.
ScreenPoint CellToScreen(const TerminalLayout& layout, int column, int row);

// The same where the picture is drawn in the terminal's pixels: the pixel
// under the middle of the cell.
ScreenPoint CellToScreen(const PixelLayout& layout, int column, int row);

// Moves the PC's mouse to `at`, then presses, releases or turns the wheel
// as the report says.
void GiveMouseReport(const TerminalMouseReport& report, ScreenPoint at);

// The same at the report's cell on the half blocks of `layout`.
void GiveMouseReport(const TerminalMouseReport& report, const TerminalLayout& layout);

} // namespace platform
