// The 256-colour palette of xterm, for terminals without 24-bit colour:
// colours 16 to 231 are a 6 x 6 x 6 cube with the levels 0, 95, 135, 175,
// 215 and 255 in each component, 232 to 255 a ramp of greys from 8 to 238
// in steps of 10. Colours 0 to 15 are left alone: every terminal sets its
// own.
#pragma once

#include <cstdint>

namespace platform {

// The colour of the cube or the ramp nearest to `rgb` (0x00RRGGBB), by
// distance in RGB: its number, 16 to 255.
int NearestXtermColour(std::uint32_t rgb);

// The colour numbered `index`, 16 to 255, as 0x00RRGGBB.
std::uint32_t XtermColour(int index);

} // namespace platform
