// The mouse of the emulated PC: what a display reports of its pointing
// device, and the driver a PC program reaches through INT 33h (pc::int86
// with 0x33; its rules are at the top of mouse.cpp).
#pragma once

#include "emulated_pc/pc.h"

namespace platform {

// A pixel of the 320 x 200 screen (or a point beside it, before clamping).
struct ScreenPoint {
    int x;
    int y;
};

// a / b rounded down (b > 0), so that a display position left of or above
// the screen maps to a point beside it rather than onto its first pixel.
constexpr int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// What a display reports of its pointing device. Displays call these from
// poll() (and AttachMouse before or at open); a display's wait() returns on
// pointer input as it does on a key.
//
// The display has a pointer (true) or has none (false: INT 33h then finds
// no driver, as on a PC without a mouse).
void AttachMouse(bool present);
// The pointer is over screen pixel (x, y) of the 320 x 200 screen; values
// off the screen are clamped to its edge.
void MouseMovedTo(int x, int y);
// Button 0 left, 1 right, 2 middle, pressed (down) or released.
void MouseButton(int button, bool down);
// The wheel turned by `clicks`: positive toward the user (scrolling down),
// negative away from the user (scrolling up).
void MouseWheel(int clicks);

// Power-on and display close: no mouse, the pointer in the centre.
void ResetMouse();
bool MousePresent();
// True when the mouse moved, a button changed or the wheel turned since
// the program last read the mouse with AX = 0003h.
bool MouseInputUnread();

// The driver's answer to INT 33h, in place on `regs`.
void MouseInterrupt(pc::REGS& regs);

} // namespace platform
