// The VGA BIOS's 8 x 16 font: all 256 codes of the PC's character set
// (code page 437), as the console draws text in the SVGA modes and as
// INT 10h AX = 1130h hands it out.
#pragma once

namespace platform {

// Bit 7 of each row byte is the leftmost pixel; row 0 is the top.
extern const unsigned char kFont8x16[256][16];

} // namespace platform
