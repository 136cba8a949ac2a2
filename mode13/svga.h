// Inside the screen module: the SVGA mode set and the banks of its window.
#pragma once

#include "common/common.h"

#include <cstdint>

// From one row of the screen to the next in video memory: the mode's
// BytesPerScanLine, which may be more than its width (320 in mode 13h).
extern std::int32_t bytesPerLine;

// Sets VESA mode `number` (its size in screenWidth, screenHeight, the DAC's
// width in dacBits, its line length in bytesPerLine); false when the BIOS
// has no such mode to draw in.
bool EnterSvgaMode(std::uint16_t number);
// The window to show bank `bank` (in steps of the window's size), unless
// it already does.
void SetBank(std::int16_t bank);
// Video memory from byte `at` of the screen on, through the banks.
void CopyToBanks(std::int32_t at, const byte* pixels, std::int32_t count);
void FillBanks(std::int32_t count, byte color);
void PutBankedPixel(std::int32_t at, byte color);
