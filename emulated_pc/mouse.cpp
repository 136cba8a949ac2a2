// The mouse driver of the emulated PC, as a PC program sees it through
// INT 33h (AX selects the function; registers not named are left alone):
//
//   0000h  reset and status. AX = FFFFh and BX = 3 (buttons) when a mouse
//          is there; the motion counters, the wheel counter and the wheel
//          extension are cleared. The position is kept: the pointer is the
//          display's, which always knows where it is. With no mouse there is
//          no driver, and AX comes back 0000h.
//   0001h  show the cursor, 0002h hide it: accepted, nothing is drawn. The
//          display shows its own pointer over the screen.
//   0003h  position and buttons. BX bit 0 left, bit 1 right, bit 2 middle
//          (1 = down). CX the column, DX the row, as drivers give them in
//          mode 13h: the driver's virtual screen is 640 x 200, so CX is
//          twice the screen column (0 to 638, always even) and DX the
//          screen row (0 to 199). Once the wheel extension is on (0011h),
//          BH is the wheel's movement since the last 0003h call, signed,
//          negative away from the user (up), positive toward the user,
//          held to -128 to 127; before that BH is 0.
//   0005h  press data for the button in BX (0 left, 1 right, 2 middle):
//          AX the buttons as in 0003h's BX, BX the presses of that button
//          since the last 0005h call for it (or reset), CX and DX where the
//          last of them happened, as 0003h gives positions.
//   0006h  release data, the same for releases.
//   000Bh  motion counters: CX horizontal, DX vertical, in mickeys since the
//          last 000Bh call (or reset), signed 16-bit, right and down
//          positive. At the driver's default ratios a screen pixel of
//          mode 13h is 2 mickeys either way.
//   0007h  horizontal range: CX the least column, DX the greatest; 0008h
//          the vertical range, the same for rows. The driver knows only the
//          VGA's modes, so a program in an SVGA mode gives it the screen's
//          size this way (0 to width - 1, 0 to height - 1) and then gets
//          pixel positions. Reset (0000h) gives back mode 13h's 640 x 200.
//          The positions of every call are the screen pixel spread over the
//          range: column min + x x (max - min + 1) / screen width.
//   0011h  wheel extension: AX = 574Dh ("WM"), BX = 0, CX bit 0 set (the
//          mouse has a wheel); from now on 0003h reports it in BH.
//
// Other functions leave every register as it was. With no mouse attached
// every call does, as INT 33h does on a PC whose vector points at an IRET.
#include "emulated_pc/mouse.h"

#include "emulated_pc/display.h"
#include "emulated_pc/vesa.h"

#include <algorithm>

namespace platform {
namespace {

constexpr int kButtons = 3;
constexpr int kMickeysPerPixel = 2;

// Presses or releases of one button since the program last asked.
struct ButtonEvents {
    std::uint16_t count = 0;
    int x = 0;
    int y = 0;
};

struct MouseState {
    bool present = false;
    int x = kScreenWidth / 2;
    int y = kScreenHeight / 2;
    std::uint16_t buttons = 0;
    std::uint16_t mickeysX = 0; // since the last 000Bh, wrapping as the driver's do
    std::uint16_t mickeysY = 0;
    int wheel = 0; // since the last 0003h
    bool wheelOn = false;
    bool unread = false;
    int leastX = 0, mostX = 639; // the range positions are given in
    int leastY = 0, mostY = 199;
    ButtonEvents presses[kButtons];
    ButtonEvents releases[kButtons];
};

MouseState mouse;

// A position the pointer reached in another mode may lie past this one's
// screen: it is given at the edge.
std::uint16_t GivenX(int x) {
    int width = CurrentGeometry().width;
    int span = mouse.mostX - mouse.leastX + 1;
    return static_cast<std::uint16_t>(mouse.leastX + std::min(x, width - 1) * span / width);
}
std::uint16_t GivenY(int y) {
    int height = CurrentGeometry().height;
    int span = mouse.mostY - mouse.leastY + 1;
    return static_cast<std::uint16_t>(mouse.leastY + std::min(y, height - 1) * span / height);
}

} // namespace

void ResetMouse() {
    mouse = MouseState{};
}

bool MousePresent() {
    return mouse.present;
}

bool MouseInputUnread() {
    return mouse.present && mouse.unread;
}

void AttachMouse(bool present) {
    mouse.present = present;
}

void MouseMovedTo(int x, int y) {
    x = std::clamp(x, 0, CurrentGeometry().width - 1);
    y = std::clamp(y, 0, CurrentGeometry().height - 1);
    if (x == mouse.x && y == mouse.y) {
        return;
    }
    mouse.mickeysX = static_cast<std::uint16_t>(mouse.mickeysX + (x - mouse.x) * kMickeysPerPixel);
    mouse.mickeysY = static_cast<std::uint16_t>(mouse.mickeysY + (y - mouse.y) * kMickeysPerPixel);
    mouse.x = x;
    mouse.y = y;
    mouse.unread = true;
}

void MouseButton(int button, bool down) {
    if (button < 0 || button >= kButtons) {
        return;
    }
    auto bit = static_cast<std::uint16_t>(1u << button);
    auto now = static_cast<std::uint16_t>(down ? mouse.buttons | bit : mouse.buttons & ~bit);
    if (now != mouse.buttons) {
        mouse.buttons = now;
        mouse.unread = true;
        ButtonEvents& events = down ? mouse.presses[button] : mouse.releases[button];
        events = ButtonEvents{static_cast<std::uint16_t>(events.count + 1), mouse.x, mouse.y};
    }
}

void MouseWheel(int clicks) {
    if (clicks == 0) {
        return;
    }
    // The counter holds -128 to 127; a turn of more than 255 clicks either
    // way ends at its limit all the same, and the sum cannot overflow.
    mouse.wheel = std::clamp(mouse.wheel + std::clamp(clicks, -255, 255), -128, 127);
    mouse.unread = true;
}

void MouseInterrupt(pc::REGS& regs) {
    if (!mouse.present) {
        return;
    }
    switch (regs.x.ax) {
    case 0x0000:
        regs.x.ax = 0xFFFF;
        regs.x.bx = kButtons;
        mouse.mickeysX = mouse.mickeysY = 0;
        mouse.wheel = 0;
        mouse.wheelOn = false;
        mouse.leastX = mouse.leastY = 0;
        mouse.mostX = 639;
        mouse.mostY = 199;
        for (int i = 0; i < kButtons; ++i) {
            mouse.presses[i] = mouse.releases[i] = ButtonEvents{};
        }
        break;
    case 0x0005:
    case 0x0006:
        if (regs.x.bx < kButtons) {
            ButtonEvents* table = regs.x.ax == 0x0005 ? mouse.presses : mouse.releases;
            ButtonEvents& events = table[regs.x.bx];
            regs.x.ax = mouse.buttons;
            regs.x.bx = events.count;
            regs.x.cx = GivenX(events.x);
            regs.x.dx = GivenY(events.y);
            events.count = 0;
        }
        break;
    case 0x0003:
        regs.x.bx = mouse.buttons;
        regs.x.cx = GivenX(mouse.x);
        regs.x.dx = GivenY(mouse.y);
        regs.h.bh = mouse.wheelOn ? static_cast<byte>(static_cast<std::int8_t>(mouse.wheel)) : 0;
        mouse.wheel = 0;
        mouse.unread = false;
        break;
    case 0x000B:
        regs.x.cx = mouse.mickeysX;
        regs.x.dx = mouse.mickeysY;
        mouse.mickeysX = mouse.mickeysY = 0;
        break;
    case 0x0007:
    case 0x0008: {
        auto least = static_cast<std::int16_t>(std::min(regs.x.cx, regs.x.dx));
        auto most = static_cast<std::int16_t>(std::max(regs.x.cx, regs.x.dx));
        (regs.x.ax == 0x0007 ? mouse.leastX : mouse.leastY) = std::max<int>(0, least);
        (regs.x.ax == 0x0007 ? mouse.mostX : mouse.mostY) = std::max<int>(0, most);
        break;
    }
    case 0x0011:
        regs.x.ax = 0x574D;
        regs.x.bx = 0;
        regs.x.cx = 1;
        mouse.wheelOn = true;
        break;
    default:
        break;
    }
}

} // namespace platform
