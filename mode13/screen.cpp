// Mode set through the BIOS video service (INT 10h), the off-screen frame
// and its copy to video memory in step with the vertical retrace, which the
// VGA reports in bit 3 of its input status register (port 3DAh). In an
// SVGA mode the copy goes through window A at A000h, bank by bank.
#include "mode13/mode13.h"
#include "mode13/svga.h"

#include "emulated_pc/pc.h"

#include <cstring>

namespace {

constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr byte kVerticalRetrace = 0x08;

std::int32_t frameSize = kFrameSize; // screenWidth x screenHeight

// Drawing goes straight into an SVGA mode's banks: no frame, and video
// memory is not one block.
bool Banked() {
    return !usingDoubleBuffer && screenMode != kMode13;
}

// The frame for the mode just set: one block of its size, or video memory.
bool TakeFrame() {
    frameSize = std::int32_t{screenWidth} * screenHeight;
    pDoubleBuffer = static_cast<pfbyte>(pc::farmalloc(frameSize));
    if (pDoubleBuffer != nullptr) {
        usingDoubleBuffer = true;
    } else {
        usingDoubleBuffer = false;
        pDoubleBuffer = pVideoMemory;
    }
    ClearScreen(0);
    return usingDoubleBuffer;
}

// The bottom text row, from the BIOS's font information (INT 10h,
// AX = 1130h: DL = rows - 1).
std::int16_t BiosTextRows() {
    pc::REGS regs{};
    regs.x.ax = 0x1130;
    regs.h.bh = 0x00;
    pc::int86(0x10, &regs, &regs);
    return static_cast<std::int16_t>(regs.h.dl + 1);
}

} // namespace

std::int16_t oldVideoMode = 3;
bool usingDoubleBuffer = true;
pfbyte pVideoMemory = pc::MK_FP(0xA000, 0);
pfbyte pDoubleBuffer = nullptr;
std::uint16_t screenMode = kMode13;
std::int16_t screenWidth = kScreenWidth;
std::int16_t screenHeight = kScreenHeight;
std::int16_t textRows = 25;
std::int16_t dacBits = 6;

namespace {

// Mode 13h through the BIOS (INT 10h AX=0013h), and the screen it gives:
// 320 x 200, 25 text rows, the VGA's 6-bit DAC.
void EnterMode13() {
    pc::REGS regs{};
    regs.x.ax = 0x0013;
    pc::int86(0x10, &regs, &regs);
    screenMode = kMode13;
    screenWidth = kScreenWidth;
    screenHeight = kScreenHeight;
    bytesPerLine = kScreenWidth;
    textRows = 25;
    dacBits = 6;
}

} // namespace

bool InitMode13() {
    pc::REGS regs{};
    regs.h.ah = 0x0F;
    pc::int86(0x10, &regs, &regs);
    oldVideoMode = regs.h.al;

    EnterMode13();
    return TakeFrame();
}

bool SetScreenMode(std::uint16_t number) {
    if (usingDoubleBuffer) {
        pc::farfree(pDoubleBuffer);
    }
    if (number == kMode13 || !EnterSvgaMode(number)) {
        EnterMode13();
    } else {
        screenMode = number;
        textRows = BiosTextRows();
    }
    return TakeFrame();
}

void RestoreOldVideoMode() {
    pc::REGS regs{};
    regs.x.ax = static_cast<std::uint16_t>(oldVideoMode);
    pc::int86(0x10, &regs, &regs);
    if (usingDoubleBuffer) {
        pc::farfree(pDoubleBuffer);
    }
}

void ClearScreen(byte color) {
    if (Banked()) {
        FillBanks(bytesPerLine * screenHeight, color);
        return;
    }
    std::memset(pDoubleBuffer, color, static_cast<std::size_t>(frameSize));
}

void PutPixel(std::uint16_t x, std::uint16_t y, byte color) {
    if (x < static_cast<std::uint16_t>(screenWidth) &&
        y < static_cast<std::uint16_t>(screenHeight)) {
        if (Banked()) {
            PutBankedPixel(std::int32_t{y} * bytesPerLine + x, color);
        } else {
            pDoubleBuffer[std::int32_t{y} * screenWidth + x] = color;
        }
    }
}

pfbyte FrameRow(std::uint16_t y) {
    return Banked() ? nullptr : pDoubleBuffer + std::int32_t{y} * screenWidth;
}

void PutRow(std::uint16_t y, const byte* pixels, std::uint16_t count) {
    PutRowFrom(0, y, pixels, count);
}

void PutRowFrom(std::uint16_t x, std::uint16_t y, const byte* pixels, std::uint16_t count) {
    if (Banked()) {
        CopyToBanks(std::int32_t{y} * bytesPerLine + x, pixels, count);
    } else {
        std::memcpy(pDoubleBuffer + std::int32_t{y} * screenWidth + x, pixels, count);
    }
}

void WaitForRetrace() {
    // Let a retrace already under way pass, then wait for the next to begin.
    while ((pc::inportb(kInputStatus) & kVerticalRetrace) != 0) {
    }
    while ((pc::inportb(kInputStatus) & kVerticalRetrace) == 0) {
    }
}

void SwapBuffer() {
    if (!usingDoubleBuffer) {
        return;
    }
    WaitForRetrace();
    if (screenMode == kMode13) {
        std::memcpy(pVideoMemory, pDoubleBuffer, kFrameSize);
    } else if (bytesPerLine == screenWidth) {
        CopyToBanks(0, pDoubleBuffer, frameSize);
    } else {
        for (std::int32_t y = 0; y < screenHeight; ++y) {
            CopyToBanks(y * bytesPerLine, pDoubleBuffer + y * screenWidth, screenWidth);
        }
    }
}
