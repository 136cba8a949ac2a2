// The SVGA side of the emulated video card: the VESA BIOS Extensions
// (INT 10h, AH = 4Fh), the card's video memory behind the 64 KB window at
// A000h, and the geometry of the screen in whatever mode is set.
#pragma once

#include "common/common.h"
#include "emulated_pc/display.h"
#include "emulated_pc/pc.h"

#include <cstdint>
#include <vector>

namespace platform {

// The screen of the current mode: 320 x 200 with 8 x 8 text in mode 13h
// (and in the text modes, whose screen the console keeps apart); an SVGA
// mode's size, with 8 x 16 text from 480 lines on.
struct ScreenGeometry {
    int width;
    int height;
    int cellHeight; // the console font's height: 8 or 16
    int textColumns;
    int textRows;
    int bytesPerLine; // from one row of pixels to the next in video memory
};
const ScreenGeometry& CurrentGeometry();

// The SVGA mode set (its VBE number, 81FFh for all of video memory), or 0
// in the VGA's own modes.
std::uint16_t SvgaMode();

// The visible screen's pixels, row after row bytesPerLine apart: video
// memory in mode 13h; the card's memory in an SVGA mode (what the program
// wrote through the window put back first). After the BIOS itself writes there
// (the console's text, in screen rows `rows`), ScreenPixelsWritten lets the
// window see it.
byte* ScreenPixels();
void ScreenPixelsWritten(RowSpan rows);
// In an SVGA mode: the screen rows whose pixels changed in the card's
// memory since the last call (the window's bank compared row by row as it
// goes back; all of them after a mode set or a new line length or display
// start), so that the machine keeps no copy of a large screen to tell.
RowSpan TakeSvgaScreenChanges();

// One mode the BIOS lists, as this card has it: its size (in characters
// for a text mode), bits a pixel and memory model, the bytes from one line
// to the next, and whether the display can show it now.
struct SvgaModeSize {
    std::uint16_t number;
    int width;
    int height;
    int bitsPerPixel; // 8 for the 256-colour modes the display shows
    int memoryModel;  // 0 text, 4 packed pixel, 6 direct colour
    int bytesPerLine;
    bool supported;
};
// Every mode the card lists, in its order: the 256-colour ones (and on a
// card with a long list its text and direct-colour modes first), each
// marked supported when the display can show it now.
std::vector<SvgaModeSize> ListedModes();

// The BIOS's answer to AH = 4Fh, in place on `regs`.
void VesaInterrupt(pc::REGS& regs, pc::SREGS& segregs);

// Sets SVGA mode `number` as 4F02h does (keeping video memory when
// `keep`); false when it is not supported now or the display cannot open.
bool SetSvgaMode(std::uint16_t number, bool keep);
// AH = 00h with the card's own number for an SVGA mode (what AH = 0Fh
// reports in it): that mode, unless it is not supported now. False for a
// number that is none.
bool SetSvgaModeByOemNumber(byte number, bool keep);

// The video BIOS's ROM at C000:0000 (its strings, the protected-mode
// table, the fonts), `offset` bytes on, or null past its end.
byte* VideoRom(std::uint32_t offset);
// The segment of the ROM's font of 8 x `cellHeight` (16: all 256 codes;
// 8: codes 00h-7Fh), which starts at its offset 0000h (AX = 1130h).
std::uint16_t FontSegment(int cellHeight);

// Power-on, and a VGA mode set through AH = 00h: no SVGA mode, the card's
// extra memory given back.
void LeaveSvgaMode();

} // namespace platform
