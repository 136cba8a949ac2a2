// The 8 x 8 glyphs the console draws text with on the graphics screen,
// printable ASCII only.
#pragma once

namespace platform {

constexpr int kFontFirst = 0x20, kFontLast = 0x7E;

// Bit 7 of each row byte is the leftmost pixel; row 0 is the top.
// The glyph for character c is at [c - 0x20].
extern const unsigned char kFont8x8[95][8];

} // namespace platform
