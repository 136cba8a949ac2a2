// The emulated VGA: its colour table (DAC), pixel mask, input status
// register and the 64 KB of video memory at segment A000h.
#pragma once

#include "common/common.h"
#include "emulated_pc/display.h"

#include <cstdint>

namespace platform {

constexpr int kVideoMemorySize = 65536;
constexpr int kFrameBytes = kScreenWidth * kScreenHeight;

// Video memory, A000:0000 to A000:FFFF. Mode 13h shows the first 64,000
// bytes, pixel (x, y) at y * 320 + x.
extern byte videoMemory[kVideoMemorySize];

// The DAC and pixel mask as the hardware holds them.
struct DacState {
    byte table[256][3]; // 6-bit red, green, blue per colour
    byte mask;          // ANDed with every pixel before the look-up
    byte writeIndex;    // port 3C8h
    byte readIndex;     // port 3C7h
    int writeComponent; // 0, 1, 2: which of red, green, blue comes next
    int readComponent;
    byte pending[3]; // a colour is stored when its third byte arrives
    bool reading;    // last index set was the read index
};

DacState& Dac();

// Back to power-on: black table, mask FFh, retrace clock restarted.
void ResetVga();
// The BIOS mode set loads its 256 colours into the table (6 bits wide,
// mask FFh). LoadVgaColourTable gives those colours alone.
void LoadDefaultColours();
void LoadVgaColourTable(byte table[256][3]);

// 6-bit DAC value to 8 bits: 0 stays 0, 63 becomes 255.
constexpr std::uint8_t Expand6To8(byte v) {
    return static_cast<std::uint8_t>((v * 255 + 31) / 63);
}

// The colour (0x00RRGGBB) that pixel value `index` shows now, through the
// mask and the table. Rebuilt only when the table or the mask changed.
std::uint32_t ShownColour(byte index);

// Colour `index` of the table itself (no mask) as 0x00RRGGBB, at the
// DAC's width.
std::uint32_t TableColour(byte index);

// True when the table or the mask changed since the last call.
bool TakePaletteChanged();

// The DAC's width, 6 bits a component as the VGA's or 8 as an SVGA card's
// can be switched to (VESA 4F08h). A mode set makes it 6 again.
int DacWidth();
void SetDacWidth(int bits);
// Loads one colour at the DAC's width, as the BIOS does (VESA 4F09h).
void SetDacColour(byte index, byte red, byte green, byte blue);

// The vertical retrace, from the clock: 70 Hz at power-on, the mode's rate
// after a mode set (SetRetraceRate).
bool InRetrace();
void SetRetraceRate(int hertz);
Duration RetracePeriod();
// Puts the retrace in step with a display's own refresh: one begins at
// `start`, the others a period apart from it (the mode's rate stays).
void AlignRetrace(TimePoint start);
// When the program last saw a retrace begin in port 3DAh (TimePoint{}
// before it first did).
TimePoint LastRetraceSeen();
// Returns as the next vertical retrace begins (the BIOS waiting for it).
void WaitForRetraceStart();

} // namespace platform
