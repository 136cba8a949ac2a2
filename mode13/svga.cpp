// The SVGA modes through the VESA BIOS Extensions (INT 10h, AH = 4Fh): the
// list of modes (4F00h, then 4F01h for each), the mode set (4F02h), the
// DAC switched to 8 bits (4F08h) so that a picture's colours are shown as
// the file has them, and the bank in window A (4F05h). A call succeeded
// when it gives AX = 004Fh.
#include "mode13/svga.h"
#include "mode13/mode13.h"
#include "mode13/vbe.h"

#include "emulated_pc/pc.h"

#include <cstring>

namespace {

constexpr std::uint16_t kVbeOk = 0x004F;
constexpr std::int32_t kBankSize = 65536;

// The BIOS's blocks, in the program's data as a real-mode program has them.
TVbeInfo vbeInfo;
TVbeModeInfo modeInfo;

std::int16_t currentBank = -1; // the bank window A shows; -1 not yet known

bool VbeCall(pc::REGS* regs, void* buffer) {
    pc::SREGS segs{};
    if (buffer != nullptr) {
        segs.es = pc::FP_SEG(buffer);
        regs->x.di = pc::FP_OFF(buffer);
    }
    pc::int86x(0x10, regs, regs, &segs);
    return regs->x.ax == kVbeOk;
}

// A mode this module can draw in: there, graphics, 8 bits a pixel packed,
// one plane, window A at A000h that can be written with 64 KB steps, rows
// as long as the screen is wide.
bool Drawable(const TVbeModeInfo& info) {
    return (info.ModeAttributes & 0x11) == 0x11 && (info.ModeAttributes & 0x40) == 0 &&
           info.BitsPerPixel == 8 && info.MemoryModel == 4 && info.NumberOfPlanes == 1 &&
           (info.WinAAttributes & 0x05) == 0x05 && info.WinASegment == 0xA000 &&
           info.WinGranularity == 64 && info.BytesPerScanLine == info.XResolution &&
           info.XResolution >= kScreenWidth && info.XResolution <= kMostScreenWidth &&
           info.YResolution >= kScreenHeight && info.YResolution <= 0x7FFF;
}

} // namespace

void ListScreenModes(TModeList* list) {
    list->count = 0;
    pc::REGS regs{};
    std::memset(&vbeInfo, 0, sizeof vbeInfo);
    std::memcpy(vbeInfo.VbeSignature, "VBE2", 4);
    regs.x.ax = 0x4F00;
    if (!VbeCall(&regs, &vbeInfo) || std::memcmp(vbeInfo.VbeSignature, "VESA", 4) != 0) {
        return;
    }
    const byte* numbers = pc::MK_FP(static_cast<std::uint16_t>(vbeInfo.VideoModePtr >> 16),
                                    static_cast<std::uint16_t>(vbeInfo.VideoModePtr));
    // Copied first: 4F01h may use the block the list lies in. The words
    // need not be aligned.
    std::uint16_t found[kMostModes];
    std::int16_t count = 0;
    while (numbers != nullptr && count < kMostModes) {
        auto number = static_cast<std::uint16_t>(numbers[0] | numbers[1] << 8);
        if (number == 0xFFFF) {
            break;
        }
        found[count++] = number;
        numbers += 2;
    }
    for (std::int16_t i = 0; i < count; ++i) {
        regs = pc::REGS{};
        regs.x.ax = 0x4F01;
        regs.x.cx = found[i];
        if (VbeCall(&regs, &modeInfo) && Drawable(modeInfo)) {
            list->modes[list->count++] =
                TScreenMode{found[i], static_cast<std::int16_t>(modeInfo.XResolution),
                            static_cast<std::int16_t>(modeInfo.YResolution)};
        }
    }
}

bool EnterSvgaMode(std::uint16_t number) {
    pc::REGS regs{};
    regs.x.ax = 0x4F01;
    regs.x.cx = number;
    if (!VbeCall(&regs, &modeInfo) || !Drawable(modeInfo)) {
        return false;
    }
    regs = pc::REGS{};
    regs.x.ax = 0x4F02;
    regs.x.bx = number;
    if (!VbeCall(&regs, nullptr)) {
        return false;
    }
    screenWidth = static_cast<std::int16_t>(modeInfo.XResolution);
    screenHeight = static_cast<std::int16_t>(modeInfo.YResolution);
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
    regs.h.bl = 0x00;
    regs.x.dx = static_cast<std::uint16_t>(bank);
    pc::int86(0x10, &regs, &regs);
    currentBank = bank;
}

void CopyToBanks(std::int32_t at, const byte* pixels, std::int32_t count) {
    while (count > 0) {
        auto bank = static_cast<std::int16_t>(at / kBankSize);
        std::int32_t offset = at % kBankSize;
        std::int32_t n = kBankSize - offset < count ? kBankSize - offset : count;
        SetBank(bank);
        std::memcpy(pVideoMemory + offset, pixels, static_cast<std::size_t>(n));
        at += n;
        pixels += n;
        count -= n;
    }
}

void FillBanks(std::int32_t count, byte color) {
    for (std::int32_t at = 0; at < count; at += kBankSize) {
        SetBank(static_cast<std::int16_t>(at / kBankSize));
        std::int32_t n = count - at < kBankSize ? count - at : kBankSize;
        std::memset(pVideoMemory, color, static_cast<std::size_t>(n));
    }
}

void PutBankedPixel(std::int32_t at, byte color) {
    SetBank(static_cast<std::int16_t>(at / kBankSize));
    pVideoMemory[at % kBankSize] = color;
}
