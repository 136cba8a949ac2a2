// INT 10h, AX = 1A00h, "read display combination code": a VGA BIOS answers
// with AL = 1Ah and the active display in BL (08h: VGA, colour analog).
#include "mode13/mode13.h"

#include "emulated_pc/pc.h"

bool DetectVGA() {
    pc::REGS regs{};
    regs.x.ax = 0x1A00;
    pc::int86(0x10, &regs, &regs);
    return regs.h.al == 0x1A && regs.h.bl == 0x08;
}
