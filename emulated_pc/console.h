// The text console of the emulated PC: the cursor, and text written to
// standard output. In a text mode the text goes to the host's standard
// output; in mode 13h the BIOS draws it into video memory as 8 x 8 glyphs,
// 40 columns by 25 rows, and in the SVGA modes in cells of 8 x 8 (below
// 480 lines) or 8 x 16, as many as the mode's size holds.
#pragma once

#include "emulated_pc/display.h"

#include <string>
#include <vector>

namespace platform {

// Cursor to column 1, row 1; forget the text drawn.
void ResetConsole();

// The characters drawn on the graphics screen that are still there (a cell
// whose pixels the picture has since covered reads '\0').
// One string a text row of the current mode.
void VisibleText(std::vector<std::string>& text);

// Pixel values the console draws text with on the current palette.
struct TextColours {
    byte ink;
    byte paper;
};
TextColours ChooseTextColours();

} // namespace platform
