// The SVGA modes through the VESA BIOS Extensions (INT 10h, AH = 4Fh): the
// list of modes (4F00h, then 4F01h for each), the mode set (4F02h), the
// DAC switched to 8 bits (4F08h) so that a picture's colours are shown as
// the file has them, and the bank in the window (4F05h). A call succeeded
// when it gives AX = 004Fh.
//
// Cards differed, and a program of the time took each as it came: a BIOS
// of version 1.2 or later (whose mode information has the sizes); every
// number of the list up to FFFFh, whatever else the card lists before its
// 256-colour modes; of two windows the one that can be written (window A
// on most cards; B where A only reads); window positions in units of its
// granularity (4, 16 or 64 KB); rows BytesPerScanLine apart, which may be
// more than the width.
#include "mode13/svga.h"
#include "mode13/mode13.h"
#include "mode13/vbe.h"

#include "emulated_pc/pc.h"

#include <cstring>

namespace {

constexpr std::uint16_t kVbeOk = 0x004F;
constexpr std::uint16_t kLeastVersion = 0x0102;
constexpr std::uint16_t kVideoSegment = 0xA000;
// A list longer than this is not a list: the walk stops there.
constexpr int kMostListed = 256;

// The BIOS's blocks, in the program's data as a real-mode program has them.
TVbeInfo vbeInfo;
TVbeModeInfo modeInfo;

// The window the set mode is drawn through: its number for 4F05h (0 A,
// 1 B), its size in bytes, and how many granularity units it spans.
std::uint16_t drawWindow = 0;
std::int32_t windowSize = 65536;
std::int16_t unitsPerWindow = 1;
std::int16_t currentBank = -1; // the bank the window shows; -1 not yet known

bool VbeCall(pc::REGS* regs, void* buffer) {
    pc::SREGS segs{};
    if (buffer != nullptr) {
        segs.es = pc::FP_SEG(buffer);
        regs->x.di = pc::FP_OFF(buffer);
    }
    pc::int86x(0x10, regs, regs, &segs);
    return regs->x.ax == kVbeOk;
}

// A window at A000h that can be written (attributes: there, writeable),
// no larger than 64 KB and a whole number of granularity units.
bool WindowFits(byte attributes, std::uint16_t segment, const TVbeModeInfo& info) {
    return (attributes & 0x05) == 0x05 && segment == kVideoSegment && info.WinSize > 0 &&
           info.WinSize <= 64 && info.WinGranularity > 0 && info.WinSize % info.WinGranularity == 0;
}

// The window of `info` this module writes through: 0 for A, 1 for B, -1
// when neither can be.
int WritableWindow(const TVbeModeInfo& info) {
    if (WindowFits(info.WinAAttributes, info.WinASegment, info)) {
        return 0;
    }
    if (WindowFits(info.WinBAttributes, info.WinBSegment, info)) {
        return 1;
    }
    return -1;
}

// A mode this module can draw in: supported, graphics, reachable through
// a window (bit 6 clear), 8 bits a pixel packed in one plane, a window it
// can write, rows at least as long as the screen is wide.
bool Drawable(const TVbeModeInfo& info) {
    return (info.ModeAttributes & 0x11) == 0x11 && (info.ModeAttributes & 0x40) == 0 &&
           info.BitsPerPixel == 8 && info.MemoryModel == 4 && info.NumberOfPlanes == 1 &&
           WritableWindow(info) >= 0 && info.BytesPerScanLine >= info.XResolution &&
           info.XResolution >= kScreenWidth && info.XResolution <= kMostScreenWidth &&
           info.YResolution >= kScreenHeight && info.YResolution <= 0x7FFF;
}

bool ModeInformation(std::uint16_t number) {
    pc::REGS regs{};
    regs.x.ax = 0x4F01;
    regs.x.cx = number;
    return VbeCall(&regs, &modeInfo);
}

} // namespace

std::int32_t bytesPerLine = kScreenWidth;

void ListBiosModes(TBiosModeList* list) {
    list->count = 0;
    pc::REGS regs{};
    std::memset(&vbeInfo, 0, sizeof vbeInfo);
    std::memcpy(vbeInfo.VbeSignature, "VBE2", 4);
    regs.x.ax = 0x4F00;
    if (!VbeCall(&regs, &vbeInfo) || std::memcmp(vbeInfo.VbeSignature, "VESA", 4) != 0 ||
        vbeInfo.VbeVersion < kLeastVersion) {
        return;
    }
    const byte* numbers = pc::MK_FP(static_cast<std::uint16_t>(vbeInfo.VideoModePtr >> 16),
                                    static_cast<std::uint16_t>(vbeInfo.VideoModePtr));
    // Copied first: 4F01h may use the block the list lies in. The words
    // need not be aligned.
    static std::uint16_t found[kMostListed];
    std::int16_t count = 0;
    while (numbers != nullptr && count < kMostListed) {
        auto number = static_cast<std::uint16_t>(numbers[0] | numbers[1] << 8);
        if (number == 0xFFFF) {
            break;
        }
        found[count++] = number;
        numbers += 2;
    }
    for (std::int16_t i = 0; i < count && list->count < kMostBiosModes; ++i) {
        if (ModeInformation(found[i])) {
            list->modes[list->count++] = TBiosMode{found[i],
                                                   static_cast<std::int16_t>(modeInfo.XResolution),
                                                   static_cast<std::int16_t>(modeInfo.YResolution),
                                                   modeInfo.BytesPerScanLine,
                                                   modeInfo.WinGranularity,
                                                   modeInfo.BitsPerPixel,
                                                   (modeInfo.ModeAttributes & 0x01) != 0,
                                                   Drawable(modeInfo)};
        }
    }
}

void ListScreenModes(TModeList* list) {
    static TBiosModeList all;
    ListBiosModes(&all);
    list->count = 0;
    for (std::int16_t i = 0; i < all.count && list->count < kMostModes; ++i) {
        const TBiosMode& mode = all.modes[i];
        if (mode.drawable) {
            list->modes[list->count++] = TScreenMode{mode.number, mode.width, mode.height};
        }
    }
}

bool EnterSvgaMode(std::uint16_t number) {
    if (!ModeInformation(number) || !Drawable(modeInfo)) {
        return false;
    }
    pc::REGS regs{};
    regs.x.ax = 0x4F02;
    regs.x.bx = number;
    if (!VbeCall(&regs, nullptr)) {
        return false;
    }
    screenWidth = static_cast<std::int16_t>(modeInfo.XResolution);
    screenHeight = static_cast<std::int16_t>(modeInfo.YResolution);
    bytesPerLine = modeInfo.BytesPerScanLine;
    drawWindow = static_cast<std::uint16_t>(WritableWindow(modeInfo));
    windowSize = std::int32_t{modeInfo.WinSize} * 1024;
    unitsPerWindow = static_cast<std::int16_t>(modeInfo.WinSize / modeInfo.WinGranularity);
    currentBank = -1;
    regs = pc::REGS{};
    regs.x.ax = 0x4F08;
    regs.h.bl = 0x00;
    regs.h.bh = 8;
    dacBits = VbeCall(&regs, nullptr) ? regs.h.bh : 6;
    return true;
}

void SetBank(std::int16_t bank) {
    if (bank == currentBank) {
        return;
    }
    pc::REGS regs{};
    regs.x.ax = 0x4F05;
    regs.h.bh = 0x00;
    regs.h.bl = static_cast<byte>(drawWindow);
    regs.x.dx = static_cast<std::uint16_t>(bank * unitsPerWindow);
    pc::int86(0x10, &regs, &regs);
    currentBank = bank;
}

void CopyToBanks(std::int32_t at, const byte* pixels, std::int32_t count) {
    while (count > 0) {
        auto bank = static_cast<std::int16_t>(at / windowSize);
        std::int32_t offset = at % windowSize;
        std::int32_t n = windowSize - offset < count ? windowSize - offset : count;
        SetBank(bank);
        std::memcpy(pVideoMemory + offset, pixels, static_cast<std::size_t>(n));
        at += n;
        pixels += n;
        count -= n;
    }
}

void FillBanks(std::int32_t count, byte color) {
    for (std::int32_t at = 0; at < count; at += windowSize) {
        SetBank(static_cast<std::int16_t>(at / windowSize));
        std::int32_t n = count - at < windowSize ? count - at : windowSize;
        std::memset(pVideoMemory, color, static_cast<std::size_t>(n));
    }
}

void PutBankedPixel(std::int32_t at, byte color) {
    SetBank(static_cast<std::int16_t>(at / windowSize));
    pVideoMemory[at % windowSize] = color;
}
