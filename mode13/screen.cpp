// Mode set through the BIOS video service (INT 10h), the off-screen frame
// and its copy to video memory in step with the vertical retrace, which the
// VGA reports in bit 3 of its input status register (port 3DAh).
#include "mode13/mode13.h"

#include "emulated_pc/pc.h"

#include <cstring>

namespace {

constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr byte kVerticalRetrace = 0x08;

} // namespace

std::int16_t oldVideoMode = 3;
bool usingDoubleBuffer = true;
pfbyte pVideoMemory = pc::MK_FP(0xA000, 0);
pfbyte pDoubleBuffer = nullptr;

bool InitMode13() {
    pc::REGS regs{};
    regs.h.ah = 0x0F;
    pc::int86(0x10, &regs, &regs);
    oldVideoMode = regs.h.al;

    regs.x.ax = 0x0013;
    pc::int86(0x10, &regs, &regs);

    pDoubleBuffer = static_cast<pfbyte>(pc::farmalloc(kFrameSize));
    if (pDoubleBuffer != nullptr) {
        usingDoubleBuffer = true;
    } else {
        usingDoubleBuffer = false;
        pDoubleBuffer = pVideoMemory;
    }
    ClearScreen(0);
    return usingDoubleBuffer;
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
    std::memset(pDoubleBuffer, color, kFrameSize);
}

void PutPixel(std::uint16_t x, std::uint16_t y, byte color) {
    if (x < kScreenWidth && y < kScreenHeight) {
        pDoubleBuffer[y * kScreenWidth + x] = color;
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
    std::memcpy(pVideoMemory, pDoubleBuffer, kFrameSize);
}
