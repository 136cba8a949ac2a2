// VGA mode 13h: 320 x 200 pixels, 256 colours, one byte a pixel. Drawing
// goes to a 64,000-byte off-screen frame that is copied to video memory at
// the start of a vertical retrace, or straight to video memory when no
// memory for that frame could be had. Also the colour table and the fades.
//
// The SVGA modes of 256 colours that the VESA BIOS lists work the same way
// at their own size (screenWidth x screenHeight): the frame, of the mode's
// size, is copied through the window at A000h bank by bank, row after row
// at the mode's line length, or the drawing goes straight into the banks.
#pragma once

#include "common/common.h"

#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr std::int32_t kFrameSize = 64000;
constexpr std::uint16_t kMode13 = 0x13;
// The widest screen an SVGA mode may have.
constexpr int kMostScreenWidth = 4096;

// Module-wide state of the screen.
extern std::int16_t oldVideoMode; // the mode InitMode13 found; 3 before it runs
extern bool usingDoubleBuffer;    // an off-screen frame is in use
extern pfbyte pVideoMemory;       // A000:0000
extern pfbyte pDoubleBuffer;      // where drawing goes
// The mode set and its screen: 13h, 320 x 200 and 25 text rows until an
// SVGA mode is set. dacBits: the colour table's width, 6 or 8 bits.
extern std::uint16_t screenMode;
extern std::int16_t screenWidth;
extern std::int16_t screenHeight;
extern std::int16_t textRows;
extern std::int16_t dacBits;

// Enters mode 13h and sets up the frame; false when drawing goes straight
// to video memory.
bool InitMode13();
// Back to the mode found at start; releases the off-screen frame.
void RestoreOldVideoMode();
void ClearScreen(byte color);
void PutPixel(std::uint16_t x, std::uint16_t y, byte color);
// Returns as the next vertical retrace begins.
void WaitForRetrace();
// Shows the off-screen frame.
void SwapBuffer();

// The SVGA modes of 256 colours, drawn through window A, that the BIOS
// lists, in its order (none without the VESA BIOS).
constexpr int kMostModes = 16;
struct TScreenMode {
    std::uint16_t number;
    std::int16_t width;
    std::int16_t height;
};
struct TModeList {
    std::int16_t count;
    TScreenMode modes[kMostModes];
};
void ListScreenModes(TModeList* list);
// Every mode the BIOS lists (4F00h's list to its end, 4F01h for each), as
// it describes it: size (in characters for a text mode), bytes a line,
// window granularity in KB, bits a pixel, whether the display can show it
// (the "supported" attribute) and whether this module can draw in it.
constexpr int kMostBiosModes = 128;
struct TBiosMode {
    std::uint16_t number;
    std::int16_t width;
    std::int16_t height;
    std::uint16_t bytesPerLine;
    std::uint16_t granularity;
    byte bitsPerPixel;
    bool shown;
    bool drawable;
};
struct TBiosModeList {
    std::int16_t count;
    TBiosMode modes[kMostBiosModes];
};
void ListBiosModes(TBiosModeList* list);
// After InitMode13: switches to mode 13h or a listed SVGA mode with a new
// frame of its size, cleared, the colour table the BIOS's own (8 bits wide
// in an SVGA mode); oldVideoMode is kept. False when drawing goes straight
// to video memory. A mode the BIOS refuses gives mode 13h.
bool SetScreenMode(std::uint16_t number);
// Row y of the frame, or null when drawing goes straight into an SVGA
// mode's banks: then PutRow writes `count` pixels from x = 0.
pfbyte FrameRow(std::uint16_t y);
void PutRow(std::uint16_t y, const byte* pixels, std::uint16_t count);
// The same from column x on, in the frame or the banks.
void PutRowFrom(std::uint16_t x, std::uint16_t y, const byte* pixels, std::uint16_t count);

// Colour table: a palette at full brightness, all black, and the fades.
void SetPalette(const TPalette* pal);
void BlackOut();
void FadeIn(const TPalette* pal);
void FadeOut(const TPalette* pal);

// True when a VGA with a colour display is there to show mode 13h.
bool DetectVGA();
