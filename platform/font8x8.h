#pragma once
namespace platform {
// Bit 7 of each row byte is the leftmost pixel; row 0 is the top.
extern const unsigned char kFont8x8[95][8];
constexpr int kFontFirst = 0x20, kFontLast = 0x7E;
} // namespace platform
