// The screen shown on a 24-bit colour terminal: half-block cells scaled to
// the terminal, the console's bottom text row as text, keys read raw. See
// tty_cells.h, tty_keys.h and tty_mode.h for its three parts.
#pragma once

#include "emulated_pc/display.h"

#include <memory>
#include <string>

namespace platform {

// The terminal display on input `in` and output `out` (standard input and
// output for the program; a pseudo-terminal in the tests). Null, with
// `error` set, unless both are terminals.
std::unique_ptr<Display> OpenTerminalDisplayOn(int in, int out, std::string& error);

// The same on the program's standard input and output.
std::unique_ptr<Display> OpenTerminalDisplay(std::string& error);

} // namespace platform
