// VGA mode 13h: 320 x 200 pixels, 256 colours, one byte a pixel. Drawing
// goes to a 64,000-byte off-screen frame that is copied to video memory at
// the start of a vertical retrace, or straight to video memory when no
// memory for that frame could be had. Also the colour table and the fades.
#pragma once

#include "common/common.h"

#include <cstdint>

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr std::int32_t kFrameSize = 64000;

// Module-wide state of the screen.
extern std::int16_t oldVideoMode; // the mode InitMode13 found; 3 before it runs
extern bool usingDoubleBuffer;    // an off-screen frame is in use
extern pfbyte pVideoMemory;       // A000:0000
extern pfbyte pDoubleBuffer;      // where drawing goes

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

// Colour table: a palette at full brightness, all black, and the fades.
void SetPalette(const TPalette* pal);
void BlackOut();
void FadeIn(const TPalette* pal);
void FadeOut(const TPalette* pal);

// True when a VGA with a colour display is there to show mode 13h.
bool DetectVGA();
