// The VGA colour table (DAC): the pixel mask at port 3C6h, the write index
// at 3C8h, and the data port 3C9h taking red, green and blue in turn, 6 bits
// each, the index moving on after every third byte. PCX palettes hold 8-bit
// intensities, so every component is brought down to 6 bits on the way.
// In an SVGA mode the DAC is 8 bits wide (dacBits): the palette goes in as
// the file has it, and a fade step's level keeps its 8 bits.
#include "mode13/mode13.h"

#include "emulated_pc/pc.h"

namespace {

constexpr std::uint16_t kPixelMask = 0x3C6;
constexpr std::uint16_t kWriteIndex = 0x3C8;
constexpr std::uint16_t kData = 0x3C9;
constexpr unsigned kFadeStepMs = 100;

// Full brightness: the top six of the eight bits, or all eight.
byte FullComponent(byte v, int) {
    return dacBits == 8 ? v : static_cast<byte>(v >> 2);
}

// A fade step i keeps only the top three bits of a component, scaled by i
// and taken as 8 bits, so a fade shows 8 levels a component and never
// quite reaches the full palette.
byte FadeComponent(byte v, int step) {
    auto level = static_cast<byte>((v >> 5) * step);
    return dacBits == 8 ? level : static_cast<byte>(level >> 2);
}

// Loads the first pal->count entries, converted, into colours 0, 1, ...
// The mask lets through the pixel bits that the palette's size needs.
void LoadTable(const TPalette* pal, byte (*convert)(byte, int), int step) {
    pc::outportb(kPixelMask, static_cast<byte>(pal->count - 1));
    pc::outportb(kWriteIndex, 0);
    for (std::int16_t c = 0; c < pal->count; ++c) {
        const TColor& entry = pal->entries[c];
        pc::outportb(kData, convert(entry.red, step));
        pc::outportb(kData, convert(entry.green, step));
        pc::outportb(kData, convert(entry.blue, step));
    }
}

} // namespace

void SetPalette(const TPalette* pal) {
    LoadTable(pal, FullComponent, 0);
}

void BlackOut() {
    pc::outportb(kPixelMask, 0xFF);
    pc::outportb(kWriteIndex, 0);
    for (int i = 0; i < 256 * 3; ++i) {
        pc::outportb(kData, 0);
    }
}

void FadeIn(const TPalette* pal) {
    for (int i = 1; i <= 31; ++i) {
        LoadTable(pal, FadeComponent, i);
        pc::delay(kFadeStepMs);
    }
}

void FadeOut(const TPalette* pal) {
    for (int i = 32; i >= 1; --i) {
        LoadTable(pal, FadeComponent, i);
        pc::delay(kFadeStepMs);
    }
}
