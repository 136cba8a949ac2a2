// The VESA BIOS Extensions of the emulated card, version 2.0, as a
// real-mode program calls them: INT 10h with AH = 4Fh and the function in
// AL. Each answers AL = 4Fh (the function is there) and AH = 00h on
// success, 01h when the call failed, 03h when it is not valid in the
// current mode. A function not listed leaves AX alone (AL is then not 4Fh:
// not supported). Buffers are at ES:DI (pc::int86x).
//
//   4F00h  controller information into the 512-byte block at ES:DI: "VESA",
//          version 0200h, the OEM string, capabilities (bit 0: the DAC can
//          be switched to 8 bits), a far pointer to the list of mode numbers
//          ending in FFFFh, the video memory in 64 KB units. A block that
//          starts with "VBE2" gets the whole 512 bytes (the OEM strings in
//          its OEM area); any other gets the first 256, its strings in the
//          ROM at C000h. The mode list is in the block's reserved area.
//   4F01h  mode information for mode CX into the 256-byte block at ES:DI:
//          attributes (supported, colour graphics, BIOS text output,
//          windowed, no linear frame buffer), window A at A000h, readable
//          and writeable, 64 KB granularity and size, no window B, bytes
//          per scan line, width, height, the 8 x 8 or 8 x 16 font, one
//          plane, 8 bits a pixel, packed-pixel memory model, image pages.
//          01h for a mode not listed.
//   4F02h  set mode BX (bits 0 to 8 the number; bit 15 keeps video memory;
//          bit 14, the linear frame buffer, fails). Numbers below 100h are
//          the VGA's, as AH = 00h sets them. The display opens as for mode
//          13h; window A shows bank 0; the DAC is 6 bits wide again and
//          holds the BIOS's 16 colours.
//   4F03h  current mode in BX (a VGA mode by its number).
//   4F05h  window control, window A only (BL = 0): BH = 00h puts bank DX
//          (in 64 KB steps) in the window, BH = 01h gives it in DX. 03h
//          outside an SVGA mode; 01h for window B or a bank past the memory.
//   4F08h  DAC width: BL = 00h sets BH bits a component (8 if BH is 8 or
//          more, else 6), BL = 01h reads it; BH is the width after. The
//          values in the colour table are left as they were. 03h in a text
//          mode.
//   4F09h  palette data: BL = 00h (or 80h, during the retrace) loads CX
//          colours from colour DX from ES:DI, four bytes each: blue,
//          green, red, unused, at the DAC's width; BL = 01h reads them back
//          the same way. 01h when they would pass colour 255.
//
// The modes, 256 colours each: 100h 640 x 400, 101h 640 x 480, 103h 800 x
// 600, 105h 1024 x 768, 107h 1280 x 1024, and 140h the size of the display
// itself, as far as 4096 x 4096 (when that is at least 320 x 200 and
// differs from every other mode). Only those the display can show now are
// listed (Display::capacity).
//
// The card's memory is as large as the largest mode listed needs, at least
// 1 MB. A program reaches it through the 64 KB window at A000h: bank b
// shows bytes b x 65536 on, pixel (x, y) at y x width + x. In mode 13h the
// window is video memory itself, as before.
#include "emulated_pc/vesa.h"

#include "emulated_pc/console.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/segments.h"
#include "emulated_pc/vga.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint16_t kOwnMode = 0x140;
constexpr int kLargestOwn = 4096;
constexpr std::int32_t kBank = 65536;
constexpr int kLeastMemoryUnits = 16; // 1 MB

struct StandardMode {
    std::uint16_t number;
    int width;
    int height;
};
constexpr StandardMode kStandardModes[] = {
    {0x100, 640, 400},  {0x101, 640, 480},   {0x103, 800, 600},
    {0x105, 1024, 768}, {0x107, 1280, 1024},
};

// The video BIOS's ROM: its strings, for a caller that gave a VBE 1.x block.
constexpr char kOem[] = "vistelo SVGA";
constexpr char kVendor[] = "vistelo";
constexpr char kProduct[] = "emulated SVGA";
constexpr char kRevision[] = "2.0";
constexpr std::uint16_t kOemAt = 0x0100, kVendorAt = 0x0120, kProductAt = 0x0140,
                        kRevisionAt = 0x0160, kRomSize = 0x0180;
byte rom[kRomSize];

ScreenGeometry geometry{kScreenWidth, kScreenHeight, 8, kTextColumns, kTextRows};
std::uint16_t svgaMode = 0;
std::vector<byte> card; // the card's memory in an SVGA mode
std::int32_t bank = 0;

void FillRom() {
    std::memcpy(rom + kOemAt, kOem, sizeof kOem);
    std::memcpy(rom + kVendorAt, kVendor, sizeof kVendor);
    std::memcpy(rom + kProductAt, kProduct, sizeof kProduct);
    std::memcpy(rom + kRevisionAt, kRevision, sizeof kRevision);
}

ScreenGeometry GeometryOf(int width, int height) {
    int cell = height >= 480 ? 16 : 8;
    return ScreenGeometry{width, height, cell, width / 8, height / cell};
}

// Video memory in 64 KB units: what the largest mode listed needs.
int MemoryUnits(const std::vector<SvgaModeSize>& modes) {
    std::int64_t most = 0;
    for (const SvgaModeSize& mode : modes) {
        most = std::max(most, std::int64_t{mode.width} * mode.height);
    }
    return std::max(kLeastMemoryUnits, static_cast<int>((most + kBank - 1) / kBank));
}

const SvgaModeSize* Find(const std::vector<SvgaModeSize>& modes, std::uint16_t number) {
    for (const SvgaModeSize& mode : modes) {
        if (mode.number == number) {
            return &mode;
        }
    }
    return nullptr;
}

// Set when the card's memory changed since the machine last asked.
bool cardChanged = false;

// What the program wrote through the window goes back to the card's memory
// at the bank it shows, and the window is loaded from another bank.
void WindowOut() {
    std::int32_t at = bank * kBank;
    std::int32_t n = std::min<std::int32_t>(kBank, static_cast<std::int32_t>(card.size()) - at);
    if (n > 0 && std::memcmp(card.data() + at, videoMemory, static_cast<std::size_t>(n)) != 0) {
        std::memcpy(card.data() + at, videoMemory, static_cast<std::size_t>(n));
        cardChanged = true;
    }
}
void WindowIn() {
    std::int32_t at = bank * kBank;
    std::int32_t n = std::min<std::int32_t>(kBank, static_cast<std::int32_t>(card.size()) - at);
    if (n > 0) {
        std::memcpy(videoMemory, card.data() + at, static_cast<std::size_t>(n));
    }
}

void Put16(byte* p, std::uint16_t v) {
    p[0] = static_cast<byte>(v);
    p[1] = static_cast<byte>(v >> 8);
}
void Put32(byte* p, std::uint32_t v) {
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint32_t FarPointer(std::uint16_t segment, std::uint16_t offset) {
    return (std::uint32_t{segment} << 16) | offset;
}

void Succeed(pc::REGS& regs) {
    regs.x.ax = 0x004F;
}
void Fail(pc::REGS& regs, byte code) {
    regs.h.al = 0x4F;
    regs.h.ah = code;
}

void ControllerInformation(pc::REGS& regs, const pc::SREGS& segs) {
    byte* block = ProgramMemory(segs.es, regs.x.di);
    if (block == nullptr) {
        Fail(regs, 0x01);
        return;
    }
    bool vbe2 = std::memcmp(block, "VBE2", 4) == 0;
    std::memset(block, 0, vbe2 ? 512 : 256);
    std::vector<SvgaModeSize> modes = ListedModes();
    std::memcpy(block, "VESA", 4);
    Put16(block + 4, 0x0200);
    Put32(block + 10, 0x00000001); // the DAC can be 8 bits wide
    // The mode list in the block's reserved area (offset 34, 222 bytes).
    auto at = static_cast<std::uint16_t>(regs.x.di + 34);
    byte* list = block + 34;
    for (const SvgaModeSize& mode : modes) {
        Put16(list, mode.number);
        list += 2;
    }
    Put16(list, 0xFFFF);
    Put32(block + 14, FarPointer(segs.es, at));
    Put16(block + 18, static_cast<std::uint16_t>(MemoryUnits(modes)));
    if (vbe2) {
        Put16(block + 20, 0x0100);
        // The strings in the OEM area (offset 256).
        const char* strings[] = {kOem, kVendor, kProduct, kRevision};
        const int fields[] = {6, 22, 26, 30};
        std::uint16_t offset = 256;
        for (int i = 0; i < 4; ++i) {
            std::size_t length = std::strlen(strings[i]) + 1;
            std::memcpy(block + offset, strings[i], length);
            Put32(block + fields[i],
                  FarPointer(segs.es, static_cast<std::uint16_t>(regs.x.di + offset)));
            offset = static_cast<std::uint16_t>(offset + length);
        }
    } else {
        Put32(block + 6, FarPointer(0xC000, kOemAt));
    }
    Succeed(regs);
}

void ModeInformation(pc::REGS& regs, const pc::SREGS& segs) {
    std::vector<SvgaModeSize> modes = ListedModes();
    const SvgaModeSize* mode = Find(modes, static_cast<std::uint16_t>(regs.x.cx & 0x1FF));
    byte* block = ProgramMemory(segs.es, regs.x.di);
    if (mode == nullptr || block == nullptr) {
        Fail(regs, 0x01);
        return;
    }
    ScreenGeometry g = GeometryOf(mode->width, mode->height);
    std::int64_t bytes = std::int64_t{mode->width} * mode->height;
    std::int64_t memory = std::int64_t{MemoryUnits(modes)} * kBank;
    std::memset(block, 0, 256);
    Put16(block + 0, 0x001F); // supported, optional fields, BIOS text, colour, graphics
    block[2] = 0x07;          // window A: there, readable, writeable
    block[3] = 0x00;          // no window B
    Put16(block + 4, 64);     // granularity, KB
    Put16(block + 6, 64);     // size, KB
    Put16(block + 8, 0xA000);
    Put16(block + 10, 0x0000);
    Put32(block + 12, 0); // no window function: banks through 4F05h
    Put16(block + 16, static_cast<std::uint16_t>(mode->width));
    Put16(block + 18, static_cast<std::uint16_t>(mode->width));
    Put16(block + 20, static_cast<std::uint16_t>(mode->height));
    block[22] = 8;
    block[23] = static_cast<byte>(g.cellHeight);
    block[24] = 1; // planes
    block[25] = 8; // bits a pixel
    block[26] = 1; // banks (of the memory model: none)
    block[27] = 4; // packed pixel
    block[28] = 0;
    block[29] = static_cast<byte>(std::min<std::int64_t>(255, memory / bytes - 1));
    block[30] = 1;
    Succeed(regs);
}

void SetMode(pc::REGS& regs) {
    std::uint16_t bx = regs.x.bx;
    bool keep = (bx & 0x8000) != 0;
    auto number = static_cast<std::uint16_t>(bx & 0x1FF);
    if ((bx & 0x4000) != 0) {
        Fail(regs, 0x01);
        return;
    }
    if (number < 0x100) {
        SetVideoMode(static_cast<byte>(number | (keep ? 0x80 : 0)));
        Succeed(regs);
        return;
    }
    std::vector<SvgaModeSize> modes = ListedModes();
    const SvgaModeSize* mode = Find(modes, number);
    if (mode == nullptr || !OpenDisplayForGraphics()) {
        Fail(regs, 0x01);
        return;
    }
    std::size_t size = static_cast<std::size_t>(MemoryUnits(modes)) * kBank;
    if (svgaMode != 0) {
        WindowOut();
    }
    if (svgaMode == 0 && keep) {
        card.assign(size, 0);
        std::memcpy(card.data(), videoMemory, sizeof videoMemory);
    } else {
        card.resize(size, 0);
    }
    if (!keep) {
        std::fill(card.begin(), card.end(), byte{0});
    }
    card.shrink_to_fit();
    svgaMode = number;
    geometry = GeometryOf(mode->width, mode->height);
    bank = 0;
    WindowIn();
    cardChanged = true;
    SvgaModeEntered(static_cast<byte>(number));
    Succeed(regs);
}

void WindowControl(pc::REGS& regs) {
    if (svgaMode == 0) {
        Fail(regs, 0x03);
        return;
    }
    if (regs.h.bl != 0) {
        Fail(regs, 0x01);
        return;
    }
    if (regs.h.bh == 0x01) {
        regs.x.dx = static_cast<std::uint16_t>(bank);
        Succeed(regs);
        return;
    }
    if (regs.h.bh != 0x00 ||
        std::int64_t{regs.x.dx} * kBank >= static_cast<std::int64_t>(card.size())) {
        Fail(regs, 0x01);
        return;
    }
    if (regs.x.dx != bank) {
        WindowOut();
        bank = regs.x.dx;
        WindowIn();
    }
    Succeed(regs);
}

void DacWidthControl(pc::REGS& regs) {
    if (svgaMode == 0 && VideoMode() != 0x13) {
        Fail(regs, 0x03);
        return;
    }
    if (regs.h.bl == 0x00) {
        SetDacWidth(regs.h.bh >= 8 ? 8 : 6);
    } else if (regs.h.bl != 0x01) {
        Fail(regs, 0x01);
        return;
    }
    regs.h.bh = static_cast<byte>(DacWidth());
    Succeed(regs);
}

void PaletteData(pc::REGS& regs, const pc::SREGS& segs) {
    byte* table = ProgramMemory(segs.es, regs.x.di);
    bool set = regs.h.bl == 0x00 || regs.h.bl == 0x80;
    if ((!set && regs.h.bl != 0x01) || table == nullptr || regs.x.dx > 255 ||
        regs.x.cx > 256 - regs.x.dx) {
        Fail(regs, 0x01);
        return;
    }
    byte limit = DacWidth() == 8 ? 0xFF : 0x3F;
    for (int i = 0; i < regs.x.cx; ++i) {
        int colour = regs.x.dx + i;
        byte* entry = table + 4 * i;
        if (set) {
            SetDacColour(static_cast<byte>(colour), entry[2] & limit, entry[1] & limit,
                         entry[0] & limit);
        } else {
            const byte* c = Dac().table[colour];
            entry[0] = c[2];
            entry[1] = c[1];
            entry[2] = c[0];
            entry[3] = 0;
        }
    }
    Succeed(regs);
}

} // namespace

const ScreenGeometry& CurrentGeometry() {
    return geometry;
}

std::uint16_t SvgaMode() {
    return svgaMode;
}

byte* ScreenPixels() {
    if (svgaMode == 0) {
        return videoMemory;
    }
    WindowOut();
    return card.data();
}

void ScreenPixelsWritten() {
    if (svgaMode != 0) {
        WindowIn();
        cardChanged = true;
    }
}

bool TakeSvgaScreenChanged() {
    WindowOut();
    bool changed = cardChanged;
    cardChanged = false;
    return changed;
}

std::vector<SvgaModeSize> ListedModes() {
    ScreenCapacity can = DisplayCapacity();
    std::vector<SvgaModeSize> modes;
    bool ownIsStandard = false;
    int ownWidth = std::min(can.width, kLargestOwn);
    int ownHeight = std::min(can.height, kLargestOwn);
    for (const StandardMode& mode : kStandardModes) {
        if (mode.width <= can.width && mode.height <= can.height) {
            modes.push_back(SvgaModeSize{mode.number, mode.width, mode.height});
        }
        ownIsStandard |= mode.width == ownWidth && mode.height == ownHeight;
    }
    bool ownIsVga = ownWidth == kScreenWidth && ownHeight == kScreenHeight;
    if (ownWidth >= kScreenWidth && ownHeight >= kScreenHeight && !ownIsStandard && !ownIsVga) {
        modes.push_back(SvgaModeSize{kOwnMode, ownWidth, ownHeight});
    }
    return modes;
}

void VesaInterrupt(pc::REGS& regs, const pc::SREGS& segregs) {
    switch (regs.h.al) {
    case 0x00:
        ControllerInformation(regs, segregs);
        break;
    case 0x01:
        ModeInformation(regs, segregs);
        break;
    case 0x02:
        SetMode(regs);
        break;
    case 0x03:
        regs.x.bx = svgaMode != 0 ? svgaMode : VideoMode();
        Succeed(regs);
        break;
    case 0x05:
        WindowControl(regs);
        break;
    case 0x08:
        DacWidthControl(regs);
        break;
    case 0x09:
        PaletteData(regs, segregs);
        break;
    default:
        break; // not supported: AL stays the function number
    }
}

byte* VideoRom(std::uint16_t offset) {
    if (rom[kOemAt] == 0) {
        FillRom();
    }
    return offset < kRomSize ? rom + offset : nullptr;
}

void LeaveSvgaMode() {
    svgaMode = 0;
    bank = 0;
    geometry = ScreenGeometry{kScreenWidth, kScreenHeight, 8, kTextColumns, kTextRows};
    card.clear();
    card.shrink_to_fit();
}

} // namespace platform
