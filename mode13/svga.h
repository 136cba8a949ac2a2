// Inside the screen module: the SVGA mode set and the banks of window A.
#pragma once

#include "common/common.h"

#include <cstdint>

// Sets VESA mode `number` (its size in screenWidth, screenHeight, the DAC's
// width in dacBits); false when the BIOS has no such mode to draw in.
bool EnterSvgaMode(std::uint16_t number);
// Window A to show `bank` (64 KB steps), unless it already does.
void SetBank(std::int16_t bank);
// Video memory from byte `at` of the screen on, through the banks.
void CopyToBanks(std::int32_t at, const byte* pixels, std::int32_t count);
void FillBanks(std::int32_t count, byte color);
void PutBankedPixel(std::int32_t at, byte color);
