// The VESA BIOS Extensions of the emulated card, version 2.0, as a
// real-mode program calls them: INT 10h with AH = 4Fh and the function in
// AL. The section of the VBE/Core 2.0 text each rule follows is in [].
// Each answers AL = 4Fh (the function is there) and AH = 00h on success,
// 01h when the call failed, 02h when this hardware cannot, 03h when it is
// not valid in the current mode [4.1]. A function not listed leaves AX
// alone (AL is then not 4Fh: not supported). Buffers are at ES:DI
// (pc::int86x). The card is the one installed (vbe_card.h): its window
// granularity, its windows, the line length of its 800-wide mode and the
// length of its list are its maker's.
//
//   4F00h  controller information into the block at ES:DI [4.3]: "VESA",
//          version 0200h, the OEM string, capabilities (bit 0: the DAC can
//          be switched to 8 bits), a far pointer to the list of mode numbers
//          ending in FFFFh, the video memory in 64 KB units (16 MB, fixed
//          when the card is made). A block that starts with "VBE2" gets all
//          512 bytes (the OEM strings in its OEM area); any other gets the
//          first 256, its strings in the ROM at C000h. The list is in the
//          block's reserved area, which a caller copies before it calls
//          4F01h into that block.
//   4F01h  mode information for mode CX into the 256-byte block at ES:DI
//          [4.4]: attributes (bit 0 supported when the display can show the
//          mode now; optional fields there, colour, graphics but for a text
//          mode; windowed, no linear frame buffer; not bit 2, BIOS text
//          output, which INT 10h does not give in these modes), window A at
//          A000h, readable and writeable (on a split card A only readable
//          and B, at A000h too, only writeable), the granularity, 64 KB
//          windows, bytes per scan line, width, height, the 8 x 16 cell,
//          one plane, bits a pixel, memory model, image pages beyond the
//          first in the memory. 01h for a mode not listed (but 81FFh).
//   4F02h  set mode BX [4.5]: bits 0 to 8 the number, bit 15 keeps video
//          memory, bit 14 (the linear frame buffer) fails. Numbers below
//          100h are the VGA's, as AH = 00h sets them, and bit 7 is no part
//          of one: it fails. A mode not supported now fails. The display
//          opens as for mode 13h; the windows show the memory's start; the
//          DAC is 6 bits wide again and holds the VGA BIOS's 256 colours;
//          the retrace comes at the mode's rate (60 Hz; 640 x 400 keeps the
//          VGA's 70). 81FFh [3.1] keeps the memory and the screen as they
//          are, with lines 1024 bytes apart, so that all of the memory can
//          be reached; it is not in the list.
//   4F03h  current mode in BX [4.6] (a VGA mode by its number).
//   4F04h  save/restore state [4.7]: DL = 00h the 64-byte blocks the
//          states of CX need, 01h saves them into ES:BX, 02h restores them
//          from there (only what 01h saved: anything else fails).
//   4F05h  window control [4.8]: BL the window (0 A, 1 B where the card has
//          it), BH = 00h puts it at DX units of the granularity, BH = 01h
//          gives that in DX. 03h outside an SVGA mode; 01h for a window not
//          there or a place past the memory.
//   4F06h  logical scan line length [4.9]: BL = 00h set in pixels, 02h in
//          bytes, 01h get, 03h the longest; BX bytes, CX pixels, DX lines
//          the memory holds. A length between is taken up to the next one
//          the card has (whole 8 bytes, at least the width); longer than
//          it can: 02h.
//   4F07h  display start [4.10]: BL = 00h pixel CX of line DX, 80h the
//          same once the vertical retrace begins, 01h read back (BH = 00h).
//          The screen must lie within the memory: paging through the image
//          pages 4F01h counts.
//   4F08h  DAC width [4.11]: BL = 00h sets BH bits a component (8 if BH is
//          8 or more, else 6), BL = 01h reads it; BH is the width after.
//          The values in the colour table are left as they were. 03h in a
//          text mode.
//   4F09h  palette data [4.12]: BL = 00h (or 80h, once the retrace begins)
//          loads CX colours from colour DX from ES:DI, four bytes each:
//          blue, green, red, unused, at the DAC's width; BL = 01h reads
//          them back the same way. 01h when they would pass colour 255.
//   4F0Ah  protected-mode interface [4.13]: ES:DI its table in the ROM, CX
//          its length.
//
// The modes the display can be asked for, 256 colours each [3.1]: 100h
// 640 x 400, 101h 640 x 480, 103h 800 x 600, 105h 1024 x 768, 107h 1280 x
// 1024, and 140h (an OEM number) the size of the display itself, as far as
// 4096 x 4096 (supported when that is at least 320 x 200 and differs from
// every other mode). All are listed whatever the display; a card with a
// long list has the VESA text modes 108h-10Ch and the direct-colour modes
// 10Dh-11Bh before them, which this display never shows.
//
// A program reaches the card's memory through the 64 KB window at A000h
// placed at DX x granularity, pixel (x, y) at y x bytes-per-line + x. In
// mode 13h the window is video memory itself, as before. AH = 0Fh in an
// SVGA mode gives the card's own number for it (as S3's BIOS numbers its
// modes), which AH = 00h sets again.
#include "emulated_pc/vesa.h"

#include "emulated_pc/console.h"
#include "emulated_pc/font8x16.h"
#include "emulated_pc/font8x8.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/segments.h"
#include "emulated_pc/vbe_card.h"
#include "emulated_pc/vga.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint16_t kOwnMode = 0x140;
constexpr int kLargestOwn = 4096;
constexpr std::int32_t kWindowBytes = 65536;
// Video memory, fixed when the card is made: enough for the display's own
// mode at its largest, 4096 x 4096.
constexpr int kMemoryUnits = 256; // of 64 KB: 16 MB
constexpr std::int64_t kMemoryBytes = std::int64_t{kMemoryUnits} * kWindowBytes;
constexpr int kPaddedPitch = 1024;

// The card's modes, one row each: number, size (in characters for a text
// mode), bits a pixel, memory model. 140h's size is the display's own.
struct ModeRow {
    std::uint16_t number;
    int width;
    int height;
    int bitsPerPixel;
    int memoryModel;
};
constexpr int kText = 0, kPacked = 4, kDirect = 6;
constexpr ModeRow kShownModes[] = {
    {0x100, 640, 400, 8, kPacked},  {0x101, 640, 480, 8, kPacked},   {0x103, 800, 600, 8, kPacked},
    {0x105, 1024, 768, 8, kPacked}, {0x107, 1280, 1024, 8, kPacked}, {kOwnMode, 0, 0, 8, kPacked},
};
// What a card with a long list has before them, as many cards listed them:
// the VESA text modes and the direct-colour modes, which this display
// shows none of.
constexpr ModeRow kLongListModes[] = {
    {0x108, 80, 60, 4, kText},        {0x109, 132, 25, 4, kText},
    {0x10A, 132, 43, 4, kText},       {0x10B, 132, 50, 4, kText},
    {0x10C, 132, 60, 4, kText},       {0x10D, 320, 200, 15, kDirect},
    {0x10E, 320, 200, 16, kDirect},   {0x10F, 320, 200, 24, kDirect},
    {0x110, 640, 480, 15, kDirect},   {0x111, 640, 480, 16, kDirect},
    {0x112, 640, 480, 24, kDirect},   {0x113, 800, 600, 15, kDirect},
    {0x114, 800, 600, 16, kDirect},   {0x115, 800, 600, 24, kDirect},
    {0x116, 1024, 768, 15, kDirect},  {0x117, 1024, 768, 16, kDirect},
    {0x118, 1024, 768, 24, kDirect},  {0x119, 1280, 1024, 15, kDirect},
    {0x11A, 1280, 1024, 16, kDirect}, {0x11B, 1280, 1024, 24, kDirect},
};

// The video BIOS's ROM: its strings, for a caller that gave a VBE 1.x block.
constexpr char kOem[] = "vistelo SVGA";
constexpr char kVendor[] = "vistelo";
constexpr char kProduct[] = "emulated SVGA";
constexpr char kRevision[] = "2.0";
constexpr std::uint16_t kOemAt = 0x0100, kVendorAt = 0x0120, kProductAt = 0x0140,
                        kRevisionAt = 0x0160, kProtectedAt = 0x0170;
// The fonts, each at the start of a paragraph of its own (AX = 1130h).
constexpr std::uint32_t kFont16At = 0x1000, kFont8At = 0x2000, kRomSize = 0x2400;
constexpr std::uint16_t kProtectedLength = 16; // the protected-mode table (4F0Ah)
byte rom[kRomSize];

constexpr ScreenGeometry kVgaGeometry{kScreenWidth, kScreenHeight, 8,
                                      kTextColumns, kTextRows,     kScreenWidth};
ScreenGeometry geometry = kVgaGeometry;
std::uint16_t svgaMode = 0;
std::vector<byte> card; // the card's memory while an SVGA mode is set
// Where windows A and B start in the card's memory, in bytes. The 64 KB at
// A000h are the window that can be written: A, or B on a card whose window
// A only reads (whose bank matters to reads alone, which the program's
// memory cannot tell apart: they see what was written).
std::int32_t windowAt[2] = {0, 0};
// The set mode as listed, and where the display starts in the memory
// (4F07h), in bytes.
SvgaModeSize setMode{};
std::int32_t displayStart = 0;
// 81FFh: all of video memory, in 1024-byte lines, shown as it was.
constexpr std::uint16_t kAllMemoryMode = 0x81FF;
constexpr int kAllMemoryPitch = 1024;
// The longest line 4F06h sets, in bytes.
constexpr int kLongestLine = 8192;

// What AH = 0Fh reports in an SVGA mode, and what AH = 00h takes for it:
// the card's own number, as S3's BIOS numbers its modes (the VESA number
// less 98h; 7Ch for the display's own, whose S3 number would have bit 7,
// which AH = 00h takes for "keep video memory").
struct OemNumber {
    std::uint16_t vesa;
    byte oem;
};
constexpr OemNumber kOemNumbers[] = {
    {0x100, 0x68}, {0x101, 0x69}, {0x103, 0x6B}, {0x105, 0x6D}, {0x107, 0x6F}, {kOwnMode, 0x7C},
};
byte OemNumberOf(std::uint16_t vesa) {
    for (const OemNumber& n : kOemNumbers) {
        if (n.vesa == vesa) {
            return n.oem;
        }
    }
    return 0;
}

// The retrace rate of a mode: 640 x 400 keeps the VGA's 70 Hz timing.
int RefreshRateOf(std::uint16_t vesa) {
    return vesa == 0x100 ? 70 : 60;
}

int WrittenWindow() {
    return InstalledVbeCard().splitWindows ? 1 : 0;
}

void FillProtectedInterface();

void FillRom() {
    std::memcpy(rom + kOemAt, kOem, sizeof kOem);
    std::memcpy(rom + kVendorAt, kVendor, sizeof kVendor);
    std::memcpy(rom + kProductAt, kProduct, sizeof kProduct);
    std::memcpy(rom + kRevisionAt, kRevision, sizeof kRevision);
    FillProtectedInterface();
    std::memcpy(rom + kFont16At, kFont8x16, sizeof kFont8x16);
    for (int c = kFontFirst; c <= kFontLast; ++c) {
        std::memcpy(rom + kFont8At + 8 * c, kFont8x8[c - kFontFirst], 8);
    }
}

ScreenGeometry GeometryOf(const SvgaModeSize& mode) {
    int cell = 16; // the 8 x 16 font in every SVGA mode, as their BIOS tables have it
    return ScreenGeometry{mode.width,     mode.height,        cell,
                          mode.width / 8, mode.height / cell, mode.bytesPerLine};
}

// A row of the table as this card and display have it.
SvgaModeSize CardMode(const ModeRow& row, ScreenCapacity can) {
    SvgaModeSize mode{row.number,      row.width, row.height, row.bitsPerPixel,
                      row.memoryModel, 0,         false};
    if (row.memoryModel == kText) {
        mode.bytesPerLine = row.width * 2;
        return mode; // the display shows no text mode of its own
    }
    // A window grows to show a standard mode as large as its monitor.
    int largestWidth = std::max(can.width, can.largestWidth);
    int largestHeight = std::max(can.height, can.largestHeight);
    bool fits = row.width <= largestWidth && row.height <= largestHeight;
    if (row.number == kOwnMode) {
        // The display's own size, when that is one no other mode has.
        mode.width = std::clamp(can.width, kScreenWidth, kLargestOwn);
        mode.height = std::clamp(can.height, kScreenHeight, kLargestOwn);
        bool vga = mode.width == kScreenWidth && mode.height == kScreenHeight;
        bool standard = false;
        for (const ModeRow& other : kShownModes) {
            standard |= other.width == mode.width && other.height == mode.height;
        }
        fits = mode.width <= can.width && mode.height <= can.height && !vga && !standard;
    }
    int pixelBytes = (row.bitsPerPixel + 7) / 8;
    bool padded = InstalledVbeCard().paddedLines && row.width == 800;
    mode.bytesPerLine = padded ? kPaddedPitch : mode.width * pixelBytes;
    bool inMemory = std::int64_t{mode.bytesPerLine} * mode.height <= kMemoryBytes;
    mode.supported = row.bitsPerPixel == 8 && fits && inMemory;
    return mode;
}

const SvgaModeSize* Find(const std::vector<SvgaModeSize>& modes, std::uint16_t number) {
    for (const SvgaModeSize& mode : modes) {
        if (mode.number == number) {
            return &mode;
        }
    }
    return nullptr;
}

// The screen rows whose pixels in the card's memory changed since the
// machine last asked.
RowSpan changedRows;
constexpr RowSpan kEveryRow{0, 1 << 30};

void MarkEveryRow() {
    changedRows = kEveryRow;
}

// The bytes of the window at `at`: 64 KB, or what is left of the memory.
std::int32_t WindowLength(std::int32_t at) {
    return std::min<std::int32_t>(kWindowBytes, static_cast<std::int32_t>(card.size()) - at);
}

// The screen rows the window's `n` bytes at `at` would change in the
// card's memory: of each row the window covers, the part on the screen
// compared.
RowSpan RowsChangedBy(std::int32_t at, std::int32_t n) {
    const std::int64_t pitch = geometry.bytesPerLine;
    const std::int64_t from = std::int64_t{at} - displayStart;
    const std::int64_t to = from + n;
    if (pitch <= 0 || to <= 0) {
        return {};
    }
    const std::int64_t firstRow = from > 0 ? from / pitch : 0;
    const std::int64_t endRow = std::min<std::int64_t>(geometry.height, (to + pitch - 1) / pitch);
    RowSpan rows;
    for (std::int64_t row = firstRow; row < endRow; ++row) {
        const std::int64_t start = std::max(from, row * pitch);
        const std::int64_t end = std::min(to, row * pitch + geometry.width);
        if (start < end &&
            std::memcmp(card.data() + displayStart + start, videoMemory + (start - from),
                        static_cast<std::size_t>(end - start)) != 0) {
            rows = rows.with(RowSpan{static_cast<int>(row), static_cast<int>(row + 1)});
        }
    }
    return rows;
}

// What the program wrote through the window goes back to the card's memory
// where the window shows it, and the window is loaded from another place.
void WindowOut() {
    std::int32_t at = windowAt[WrittenWindow()];
    std::int32_t n = WindowLength(at);
    if (n > 0 && std::memcmp(card.data() + at, videoMemory, static_cast<std::size_t>(n)) != 0) {
        changedRows = changedRows.with(RowsChangedBy(at, n));
        std::memcpy(card.data() + at, videoMemory, static_cast<std::size_t>(n));
    }
}
void WindowIn() {
    std::int32_t at = windowAt[WrittenWindow()];
    std::int32_t n = WindowLength(at);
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
    // The mode list in the block's reserved area (offset 34, 222 bytes:
    // room for 110 numbers and the end).
    auto at = static_cast<std::uint16_t>(regs.x.di + 34);
    byte* list = block + 34;
    for (const SvgaModeSize& mode : modes) {
        Put16(list, mode.number);
        list += 2;
    }
    Put16(list, 0xFFFF);
    Put32(block + 14, FarPointer(segs.es, at));
    Put16(block + 18, kMemoryUnits);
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
    // 81FFh is not in the list, but has its information: all the memory
    // in 1024-byte lines.
    modes.push_back(SvgaModeSize{kAllMemoryMode, kAllMemoryPitch,
                                 static_cast<int>(kMemoryBytes / kAllMemoryPitch), 8, kPacked,
                                 kAllMemoryPitch, true});
    const SvgaModeSize* mode =
        Find(modes, regs.x.cx == kAllMemoryMode ? regs.x.cx
                                                : static_cast<std::uint16_t>(regs.x.cx & 0x1FF));
    byte* block = ProgramMemory(segs.es, regs.x.di);
    if (mode == nullptr || block == nullptr) {
        Fail(regs, 0x01);
        return;
    }
    const VbeCard& kind = InstalledVbeCard();
    bool text = mode->memoryModel == kText;
    int cellHeight = text ? 16 : GeometryOf(*mode).cellHeight;
    std::int64_t bytes = std::int64_t{mode->bytesPerLine} * mode->height * (text ? cellHeight : 1);
    std::memset(block, 0, 256);
    // Supported (when the display shows it), optional fields there, colour,
    // graphics (not for a text mode); banked only, no linear frame buffer.
    // Not bit 2: the BIOS has no text output functions (INT 10h AH = 09h,
    // 0Eh) in these modes.
    Put16(block + 0, static_cast<std::uint16_t>((mode->supported ? 0x01 : 0x00) | 0x02 | 0x08 |
                                                (text ? 0x00 : 0x10)));
    block[2] = kind.splitWindows ? 0x03 : 0x07; // A: there, readable (and writeable)
    block[3] = kind.splitWindows ? 0x05 : 0x00; // B: there, writeable; or none
    Put16(block + 4, static_cast<std::uint16_t>(kind.granularityKiB));
    Put16(block + 6, 64); // size, KB
    Put16(block + 8, 0xA000);
    Put16(block + 10, kind.splitWindows ? 0xA000 : 0x0000);
    Put32(block + 12, 0); // no window function: banks through 4F05h
    Put16(block + 16, static_cast<std::uint16_t>(mode->bytesPerLine));
    Put16(block + 18, static_cast<std::uint16_t>(mode->width));
    Put16(block + 20, static_cast<std::uint16_t>(mode->height));
    block[22] = 8;
    block[23] = static_cast<byte>(cellHeight);
    block[24] = 1; // planes
    block[25] = static_cast<byte>(mode->bitsPerPixel);
    block[26] = 1; // banks (of the memory model: none)
    block[27] = static_cast<byte>(mode->memoryModel);
    block[28] = 0;
    block[29] = static_cast<byte>(std::min<std::int64_t>(255, kMemoryBytes / bytes - 1));
    block[30] = 1;
    if (mode->memoryModel == kDirect) {
        // Red, green, blue field sizes and positions: 5:5:5, 5:6:5, 8:8:8.
        int green = mode->bitsPerPixel == 16 ? 6 : mode->bitsPerPixel == 24 ? 8 : 5;
        int blue = mode->bitsPerPixel == 24 ? 8 : 5;
        block[31] = static_cast<byte>(blue);
        block[32] = static_cast<byte>(blue + green);
        block[33] = static_cast<byte>(green);
        block[34] = static_cast<byte>(blue);
        block[35] = static_cast<byte>(blue);
        block[36] = 0;
    }
    Succeed(regs);
}

// The card's memory for a mode set from a VGA mode or another SVGA mode,
// cleared unless `keep`.
void TakeCardMemory(bool keep) {
    if (svgaMode != 0) {
        WindowOut();
    }
    if (svgaMode == 0) {
        card.assign(static_cast<std::size_t>(kMemoryBytes), 0);
        if (keep) {
            std::memcpy(card.data(), videoMemory, sizeof videoMemory);
        }
    } else if (!keep) {
        std::fill(card.begin(), card.end(), byte{0});
    }
}

// 81FFh: the memory kept, and the screen as it was (the mode gives no
// timing of its own), its lines 1024 bytes apart; from a VGA mode the
// screen is mode 13h's size.
bool EnterAllMemoryMode() {
    if (!OpenDisplayForGraphics()) {
        return false;
    }
    TakeCardMemory(true);
    byte shownAs = VideoMode();
    if (svgaMode == 0) {
        setMode = SvgaModeSize{kAllMemoryMode, kScreenWidth, kScreenHeight, 8, kPacked, 0, true};
    }
    setMode.bytesPerLine = kAllMemoryPitch;
    setMode.number = kAllMemoryMode;
    svgaMode = kAllMemoryMode;
    geometry = GeometryOf(setMode);
    windowAt[0] = windowAt[1] = 0;
    displayStart = 0;
    WindowIn();
    MarkEveryRow();
    SvgaModeEntered(shownAs, false);
    return true;
}

void SetMode(pc::REGS& regs) {
    std::uint16_t bx = regs.x.bx;
    bool keep = (bx & 0x8000) != 0;
    auto number = static_cast<std::uint16_t>(bx & 0x1FF);
    if ((bx & 0x4000) != 0) {
        Fail(regs, 0x01);
        return;
    }
    if (bx == kAllMemoryMode) {
        if (EnterAllMemoryMode()) {
            Succeed(regs);
        } else {
            Fail(regs, 0x01);
        }
        return;
    }
    if (number < 0x100) {
        // A VGA mode by its number; bit 7 is no part of one here (bit 15
        // keeps the memory).
        if ((number & 0x80) != 0) {
            Fail(regs, 0x01);
            return;
        }
        SetVideoMode(static_cast<byte>(number | (keep ? 0x80 : 0)));
        Succeed(regs);
        return;
    }
    if (SetSvgaMode(number, keep)) {
        Succeed(regs);
    } else {
        Fail(regs, 0x01);
    }
}

// 4F05h: BL the window (0 A, 1 B), BH = 00h to put it at DX (in units of
// the granularity), 01h to read that back.
void WindowControl(pc::REGS& regs) {
    if (svgaMode == 0) {
        Fail(regs, 0x03);
        return;
    }
    int window = regs.h.bl;
    if (window > 1 || (window == 1 && !InstalledVbeCard().splitWindows)) {
        Fail(regs, 0x01);
        return;
    }
    const std::int32_t step = InstalledVbeCard().granularityKiB * 1024;
    if (regs.h.bh == 0x01) {
        regs.x.dx = static_cast<std::uint16_t>(windowAt[window] / step);
        Succeed(regs);
        return;
    }
    std::int64_t at = std::int64_t{regs.x.dx} * step;
    if (regs.h.bh != 0x00 || at >= static_cast<std::int64_t>(card.size())) {
        Fail(regs, 0x01);
        return;
    }
    if (at != windowAt[window]) {
        bool written = window == WrittenWindow();
        if (written) {
            WindowOut();
        }
        windowAt[window] = static_cast<std::int32_t>(at);
        if (written) {
            WindowIn();
        }
    }
    Succeed(regs);
}

// The memory a screen of `lines` lines `pitch` bytes apart covers from
// `start` on: within the card's?
bool ScreenFits(std::int64_t start, std::int64_t pitch) {
    return start >= 0 && start + (geometry.height - 1) * pitch + geometry.width <=
                             static_cast<std::int64_t>(card.size());
}

// 4F06h: the logical line. BL = 00h sets CX pixels, 02h CX bytes, 01h
// reads it, 03h gives the longest; each answers BX bytes a line, CX pixels
// a line, DX the lines the memory holds at that length. A line is a whole
// number of 8 bytes and at least the screen's width: a length between is
// taken up to the next. Longer than the card can (or than the memory holds
// for this screen): 02h, not in this hardware configuration.
void ScanLineLength(pc::REGS& regs) {
    if (svgaMode == 0) {
        Fail(regs, 0x03);
        return;
    }
    std::int64_t longest =
        std::min<std::int64_t>(kLongestLine, kMemoryBytes / geometry.height) / 8 * 8;
    std::int64_t bytes = geometry.bytesPerLine;
    switch (regs.h.bl) {
    case 0x00:
    case 0x02: {
        std::int64_t asked = std::max<std::int64_t>(regs.x.cx, geometry.width);
        asked = (asked + 7) / 8 * 8;
        if (asked > longest) {
            Fail(regs, 0x02);
            return;
        }
        WindowOut();
        bytes = asked;
        geometry.bytesPerLine = static_cast<int>(bytes);
        setMode.bytesPerLine = geometry.bytesPerLine;
        if (!ScreenFits(displayStart, bytes)) {
            displayStart = 0;
        }
        MarkEveryRow();
        break;
    }
    case 0x01:
        break;
    case 0x03:
        bytes = longest;
        break;
    default:
        Fail(regs, 0x01);
        return;
    }
    regs.x.bx = static_cast<std::uint16_t>(bytes);
    regs.x.cx = static_cast<std::uint16_t>(bytes); // a byte a pixel
    regs.x.dx = static_cast<std::uint16_t>(std::min<std::int64_t>(0xFFFF, kMemoryBytes / bytes));
    Succeed(regs);
}

// 4F07h: where the display starts. BH must be 00h. BL = 00h puts it at
// pixel CX of line DX, 80h the same once the next vertical retrace begins,
// 01h reads it back into CX and DX (BH 00h). A start that leaves the screen
// past the memory fails.
void DisplayStart(pc::REGS& regs) {
    if (svgaMode == 0) {
        Fail(regs, 0x03);
        return;
    }
    if (regs.h.bh != 0x00) {
        Fail(regs, 0x01);
        return;
    }
    const std::int64_t pitch = geometry.bytesPerLine;
    if (regs.h.bl == 0x01) {
        regs.x.cx = static_cast<std::uint16_t>(displayStart % pitch);
        regs.x.dx = static_cast<std::uint16_t>(displayStart / pitch);
        Succeed(regs);
        return;
    }
    std::int64_t start = std::int64_t{regs.x.dx} * pitch + regs.x.cx;
    if ((regs.h.bl != 0x00 && regs.h.bl != 0x80) || regs.x.cx >= pitch ||
        !ScreenFits(start, pitch)) {
        Fail(regs, 0x01);
        return;
    }
    if (regs.h.bl == 0x80) {
        WaitForRetraceStart();
    }
    if (start != displayStart) {
        WindowOut();
        displayStart = static_cast<std::int32_t>(start);
        MarkEveryRow();
    }
    Succeed(regs);
}

// 4F04h: the video state, in a buffer at ES:BX. DL = 00h gives in BX the
// 64-byte blocks the states of CX need (bit 0 the card's registers, 1 the
// BIOS's data, 2 the DAC, 3 the SVGA state); 01h saves them there, 02h
// restores them. The registers and the BIOS's data follow from the mode
// set, which the SVGA state holds; the buffer starts with what it holds.
constexpr byte kStateMark[4] = {'v', 'V', 'B', 'E'};
struct SavedSvga {
    std::uint16_t mode;
    std::int32_t windowA;
    std::int32_t windowB;
    std::int32_t bytesPerLine;
    std::int32_t displayStart;
};
struct SavedDac {
    byte table[256][3];
    byte mask;
    byte width;
};
constexpr std::size_t kStateHeader = 8; // the mark, the states' bits, the VGA mode
std::size_t StateSize(std::uint16_t states) {
    std::size_t size = kStateHeader;
    size += (states & 0x04) != 0 ? sizeof(SavedDac) : 0;
    size += (states & 0x08) != 0 ? sizeof(SavedSvga) : 0;
    return size;
}

bool RestoreSvga(const SavedSvga& saved) {
    if (saved.mode == 0) {
        return true; // saved in a VGA mode: the VGA mode is the BIOS's data
    }
    if (saved.mode != svgaMode) {
        bool set =
            saved.mode == kAllMemoryMode ? EnterAllMemoryMode() : SetSvgaMode(saved.mode, true);
        if (!set) {
            return false;
        }
    }
    std::int64_t step = InstalledVbeCard().granularityKiB * 1024;
    auto inMemory = [&](std::int64_t at) {
        return at >= 0 && at < static_cast<std::int64_t>(card.size()) && at % step == 0;
    };
    if (!inMemory(saved.windowA) || !inMemory(saved.windowB) ||
        saved.bytesPerLine < geometry.width || saved.bytesPerLine > kLongestLine ||
        !ScreenFits(saved.displayStart, saved.bytesPerLine)) {
        return false;
    }
    WindowOut();
    windowAt[0] = saved.windowA;
    windowAt[1] = saved.windowB;
    geometry.bytesPerLine = saved.bytesPerLine;
    setMode.bytesPerLine = saved.bytesPerLine;
    displayStart = saved.displayStart;
    WindowIn();
    MarkEveryRow();
    return true;
}

void VideoState(pc::REGS& regs, const pc::SREGS& segs) {
    std::uint16_t states = regs.x.cx & 0x0F;
    if (regs.h.dl == 0x00) {
        regs.x.bx = static_cast<std::uint16_t>((StateSize(states) + 63) / 64);
        Succeed(regs);
        return;
    }
    byte* buffer = ProgramMemory(segs.es, regs.x.bx);
    if (regs.h.dl > 0x02 || buffer == nullptr) {
        Fail(regs, 0x01);
        return;
    }
    std::size_t at = kStateHeader;
    if (regs.h.dl == 0x01) {
        std::memcpy(buffer, kStateMark, 4);
        Put16(buffer + 4, states);
        buffer[6] = VideoMode();
        buffer[7] = 0;
        if ((states & 0x04) != 0) {
            SavedDac dac{};
            std::memcpy(dac.table, Dac().table, sizeof dac.table);
            dac.mask = Dac().mask;
            dac.width = static_cast<byte>(DacWidth());
            std::memcpy(buffer + at, &dac, sizeof dac);
            at += sizeof dac;
        }
        if ((states & 0x08) != 0) {
            WindowOut();
            SavedSvga svga{svgaMode, windowAt[0], windowAt[1], geometry.bytesPerLine, displayStart};
            std::memcpy(buffer + at, &svga, sizeof svga);
        }
        Succeed(regs);
        return;
    }
    // Restored only from what 4F04h saved, and only the states both name.
    std::uint16_t saved = static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8);
    if (std::memcmp(buffer, kStateMark, 4) != 0 || (saved & ~states & 0x0F) != 0 ||
        (states & ~saved) != 0) {
        Fail(regs, 0x01);
        return;
    }
    SavedDac dac{};
    SavedSvga svga{};
    if ((states & 0x04) != 0) {
        std::memcpy(&dac, buffer + at, sizeof dac);
        at += sizeof dac;
    }
    if ((states & 0x08) != 0) {
        std::memcpy(&svga, buffer + at, sizeof svga);
        if (!RestoreSvga(svga)) {
            Fail(regs, 0x01);
            return;
        }
    }
    if ((states & 0x04) != 0) {
        SetDacWidth(dac.width == 8 ? 8 : 6);
        byte limit = DacWidth() == 8 ? 0xFF : 0x3F;
        for (int c = 0; c < 256; ++c) {
            SetDacColour(static_cast<byte>(c), dac.table[c][0] & limit, dac.table[c][1] & limit,
                         dac.table[c][2] & limit);
        }
        pc::outportb(0x3C6, dac.mask);
    }
    Succeed(regs);
}

// 4F0Ah: the protected-mode interface, BL = 00h: ES:DI its table in the
// ROM, CX the table's length. The table gives the offsets (from its start)
// of the code that sets the window, the display start and the palette, and
// of the list of ports and memory that code needs (none: each list ends at
// once with FFFFh). No x86 code runs on this machine, so each entry is a
// near return.
void FillProtectedInterface() {
    byte* table = rom + kProtectedAt;
    Put16(table + 0, 8);                    // set window
    Put16(table + 2, 9);                    // set display start
    Put16(table + 4, 10);                   // set palette
    Put16(table + 6, 12);                   // the ports and memory: none
    table[8] = table[9] = table[10] = 0xC3; // RET
    table[11] = 0x90;
    Put16(table + 12, 0xFFFF);
    Put16(table + 14, 0xFFFF);
}

void ProtectedModeInterface(pc::REGS& regs, pc::SREGS& segs) {
    if (regs.h.bl != 0x00) {
        Fail(regs, 0x01);
        return;
    }
    VideoRom(0); // the ROM filled
    segs.es = 0xC000;
    regs.x.di = kProtectedAt;
    regs.x.cx = kProtectedLength;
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
    if (regs.h.bl == 0x80) {
        WaitForRetraceStart();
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
    return card.data() + displayStart;
}

bool SetSvgaMode(std::uint16_t number, bool keep) {
    std::vector<SvgaModeSize> modes = ListedModes();
    const SvgaModeSize* mode = Find(modes, number);
    if (mode == nullptr || !mode->supported || !OpenDisplayForGraphics()) {
        return false;
    }
    TakeCardMemory(keep);
    svgaMode = number;
    setMode = *mode;
    geometry = GeometryOf(*mode);
    windowAt[0] = windowAt[1] = 0;
    displayStart = 0;
    WindowIn();
    MarkEveryRow();
    SetRetraceRate(RefreshRateOf(number));
    SvgaModeEntered(OemNumberOf(number), true);
    return true;
}

bool SetSvgaModeByOemNumber(byte number, bool keep) {
    for (const OemNumber& n : kOemNumbers) {
        if (n.oem == number) {
            SetSvgaMode(n.vesa, keep); // not supported now: the mode stays
            return true;
        }
    }
    return false;
}

void ScreenPixelsWritten(RowSpan rows) {
    if (svgaMode != 0) {
        WindowIn();
        changedRows = changedRows.with(rows);
    }
}

RowSpan TakeSvgaScreenChanges() {
    WindowOut();
    RowSpan rows{std::max(changedRows.first, 0), std::min(changedRows.end, geometry.height)};
    changedRows = RowSpan{};
    return rows.empty() ? RowSpan{} : rows;
}

std::vector<SvgaModeSize> ListedModes() {
    ScreenCapacity can = DisplayCapacity();
    std::vector<SvgaModeSize> modes;
    if (InstalledVbeCard().longList) {
        for (const ModeRow& row : kLongListModes) {
            modes.push_back(CardMode(row, can));
        }
    }
    for (const ModeRow& row : kShownModes) {
        modes.push_back(CardMode(row, can));
    }
    return modes;
}

void VesaInterrupt(pc::REGS& regs, pc::SREGS& segregs) {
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
    case 0x04:
        VideoState(regs, segregs);
        break;
    case 0x05:
        WindowControl(regs);
        break;
    case 0x06:
        ScanLineLength(regs);
        break;
    case 0x07:
        DisplayStart(regs);
        break;
    case 0x08:
        DacWidthControl(regs);
        break;
    case 0x09:
        PaletteData(regs, segregs);
        break;
    case 0x0A:
        ProtectedModeInterface(regs, segregs);
        break;
    default:
        break; // not supported: AL stays the function number
    }
}

byte* VideoRom(std::uint32_t offset) {
    if (rom[kOemAt] == 0) {
        FillRom();
    }
    return offset < kRomSize ? rom + offset : nullptr;
}

std::uint16_t FontSegment(int cellHeight) {
    VideoRom(0);
    return static_cast<std::uint16_t>(0xC000 + (cellHeight == 16 ? kFont16At : kFont8At) / 16);
}

void LeaveSvgaMode() {
    svgaMode = 0;
    windowAt[0] = windowAt[1] = 0;
    displayStart = 0;
    setMode = SvgaModeSize{};
    geometry = kVgaGeometry;
    card.clear();
    card.shrink_to_fit();
}

} // namespace platform
