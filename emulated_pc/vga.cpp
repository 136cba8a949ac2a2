// The VGA as a PC program sees it through its I/O ports.
//
//   3C6h  DAC pixel mask (read/write). Each pixel value is ANDed with it
//         before the colour table is looked up.
//   3C7h  write: DAC read index, the colour the next reads of 3C9h return.
//         read: DAC state, 3 after a read index was set, 0 after a write index.
//   3C8h  write: DAC write index, the colour the next writes to 3C9h load.
//         read: the write index.
//   3C9h  DAC data: red, green, blue in turn, 6 bits each (the top two bits
//         of a written byte are ignored); after every third byte the index
//         moves on by one. A colour is loaded when its third byte arrives.
//         Switched to 8 bits (VESA 4F08h), every bit of a byte counts.
//   3DAh  input status #1 (read): bit 3 is set while the vertical retrace
//         runs, bit 0 while the display is blanked. Mode 13h (and the
//         text modes, and 640 x 400) scan at 70 Hz, the larger SVGA modes at
//         60 Hz.
//
// A program that waits for the retrace polls 3DAh in a tight loop. So that
// such a loop does not spin a host core, a read that would return the same
// retrace bit as the read before it sleeps until the bit next changes.
#include "emulated_pc/vga.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/pc.h"
#include "emulated_pc/segments.h"
#include "emulated_pc/vesa.h"

namespace platform {

byte videoMemory[kVideoMemorySize];

namespace {

constexpr Duration kVgaFramePeriod = Duration(1'000'000'000 / 70);
Duration framePeriod = kVgaFramePeriod;
// Vertical sync: 2 of the 449 scan lines of a 70 Hz frame, stretched a
// little so that a host that wakes late still sees it.
constexpr Duration kRetraceLength = Duration(500'000);

DacState dac;
int dacWidth = 6;
std::uint32_t shown[256];
bool shownStale = true;
bool paletteChanged = true;

TimePoint retraceEpoch{};
int lastStatus = -1;
TimePoint lastStatusRead{};
TimePoint lastRetraceSeen{};

void MarkPaletteChanged() {
    shownStale = true;
    paletteChanged = true;
}

Duration PhaseAt(TimePoint t) {
    Duration since = t - retraceEpoch;
    Duration phase = since % framePeriod;
    return phase < Duration::zero() ? phase + framePeriod : phase;
}

TimePoint NextRetraceEdge(TimePoint t) {
    Duration phase = PhaseAt(t);
    return phase < kRetraceLength ? t + (kRetraceLength - phase) : t + (framePeriod - phase);
}

byte ReadInputStatus() {
    TimePoint now = Now();
    bool retrace = InRetrace();
    int status = retrace ? 0x09 : 0x00;
    TimePoint edge = now;
    if (status == lastStatus && NextRetraceEdge(lastStatusRead) > now) {
        // Polled again with nothing changed since the last read: sleep to
        // the next edge, and report what that edge brings. A program asked
        // to leave at once (keyboard.h) is shown nothing more: its edges
        // come without the wait.
        edge = NextRetraceEdge(now);
        if (!QuitAtOnceRequested()) {
            SleepUntil(edge);
        }
        retrace = !retrace;
        status = retrace ? 0x09 : 0x00;
    }
    lastStatusRead = Now();
    if (retrace && lastStatus == 0x00) {
        // The beam has just left the screen: the moment a frame is shown
        // (the edge itself, however late the sleep ended).
        lastRetraceSeen = edge;
        PresentIfChanged();
    }
    lastStatus = status;
    return static_cast<byte>(status);
}

// One component as the DAC's width keeps it.
byte DacBits(byte value) {
    return dacWidth == 8 ? value : static_cast<byte>(value & 0x3F);
}

std::uint8_t ComponentTo8(byte v) {
    return dacWidth == 8 ? v : Expand6To8(v);
}

} // namespace

DacState& Dac() {
    return dac;
}

int DacWidth() {
    return dacWidth;
}

void SetDacWidth(int bits) {
    if (bits != dacWidth) {
        dacWidth = bits;
        MarkPaletteChanged();
    }
}

void SetDacColour(byte index, byte red, byte green, byte blue) {
    byte* entry = dac.table[index];
    if (entry[0] != red || entry[1] != green || entry[2] != blue) {
        entry[0] = red;
        entry[1] = green;
        entry[2] = blue;
        MarkPaletteChanged();
    }
}

void ResetVga() {
    dacWidth = 6;
    dac = DacState{};
    dac.mask = 0xFF;
    MarkPaletteChanged();
    retraceEpoch = Now();
    framePeriod = kVgaFramePeriod;
    lastStatus = -1;
    lastRetraceSeen = TimePoint{};
}

// The VGA BIOS's colours for a 256-colour mode, 6 bits a component: the
// 16 of the CGA/EGA text palette, 16 greys, then three intensities (full,
// 28 and 16 at most) of three saturations of 24 hues round the circle from
// blue through red, yellow and green, and 8 blacks.
void LoadVgaColourTable(byte table[256][3]) {
    static const byte standard[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    static const byte greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each block's five levels from the least to the most.
    static const byte levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    // The 24 hues as indices into those levels: red, green, blue.
    static const byte hues[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    for (int c = 0; c < 256; ++c) {
        for (int k = 0; k < 3; ++k) {
            if (c < 16) {
                table[c][k] = standard[c][k];
            } else if (c < 32) {
                table[c][k] = greys[c - 16];
            } else if (c < 248) {
                int block = (c - 32) / 24;
                table[c][k] = levels[block][hues[(c - 32) % 24][k]];
            } else {
                table[c][k] = 0;
            }
        }
    }
}

void LoadDefaultColours() {
    LoadVgaColourTable(dac.table);
    dac.mask = 0xFF;
    dacWidth = 6;
    MarkPaletteChanged();
}

void SetRetraceRate(int hertz) {
    framePeriod = Duration(1'000'000'000 / hertz);
}

Duration RetracePeriod() {
    return framePeriod;
}

void AlignRetrace(TimePoint start) {
    retraceEpoch = start;
}

TimePoint LastRetraceSeen() {
    return lastRetraceSeen;
}

void WaitForRetraceStart() {
    TimePoint now = Now();
    Duration phase = PhaseAt(now);
    SleepUntil(now + (framePeriod - phase));
}

std::uint32_t ShownColour(byte index) {
    if (shownStale) {
        for (int i = 0; i < 256; ++i) {
            const byte* c = dac.table[i & dac.mask];
            shown[i] = (std::uint32_t{ComponentTo8(c[0])} << 16) |
                       (std::uint32_t{ComponentTo8(c[1])} << 8) | ComponentTo8(c[2]);
        }
        shownStale = false;
    }
    return shown[index];
}

std::uint32_t TableColour(byte index) {
    const byte* c = dac.table[index];
    return (std::uint32_t{ComponentTo8(c[0])} << 16) | (std::uint32_t{ComponentTo8(c[1])} << 8) |
           ComponentTo8(c[2]);
}

bool TakePaletteChanged() {
    bool changed = paletteChanged;
    paletteChanged = false;
    return changed;
}

bool InRetrace() {
    return PhaseAt(Now()) < kRetraceLength;
}

} // namespace platform

namespace pc {

using platform::dac;

byte inportb(std::uint16_t port) {
    switch (port) {
    case 0x3C6:
        return dac.mask;
    case 0x3C7:
        return dac.reading ? 0x03 : 0x00;
    case 0x3C8:
        return dac.writeIndex;
    case 0x3C9: {
        byte value = platform::DacBits(dac.table[dac.readIndex][dac.readComponent]);
        if (++dac.readComponent == 3) {
            dac.readComponent = 0;
            ++dac.readIndex;
        }
        return value;
    }
    case 0x3DA:
        return platform::ReadInputStatus();
    default:
        return 0xFF; // nothing on the bus
    }
}

void outportb(std::uint16_t port, byte value) {
    switch (port) {
    case 0x3C6:
        if (dac.mask != value) {
            dac.mask = value;
            platform::MarkPaletteChanged();
        }
        break;
    case 0x3C7:
        dac.readIndex = value;
        dac.readComponent = 0;
        dac.reading = true;
        break;
    case 0x3C8:
        dac.writeIndex = value;
        dac.writeComponent = 0;
        dac.reading = false;
        break;
    case 0x3C9:
        dac.pending[dac.writeComponent] = platform::DacBits(value);
        if (++dac.writeComponent == 3) {
            dac.writeComponent = 0;
            byte* entry = dac.table[dac.writeIndex];
            if (entry[0] != dac.pending[0] || entry[1] != dac.pending[1] ||
                entry[2] != dac.pending[2]) {
                entry[0] = dac.pending[0];
                entry[1] = dac.pending[1];
                entry[2] = dac.pending[2];
                platform::MarkPaletteChanged();
            }
            ++dac.writeIndex;
        }
        break;
    default:
        break; // no device answers
    }
}

pfbyte MK_FP(std::uint16_t segment, std::uint16_t offset) {
    if (segment == 0xA000) {
        return platform::videoMemory + offset;
    }
    if (segment >= 0xC000 && segment < 0xC800) {
        return platform::VideoRom(std::uint32_t{segment - 0xC000u} * 16 + offset);
    }
    return platform::ProgramMemory(segment, offset);
}

} // namespace pc
