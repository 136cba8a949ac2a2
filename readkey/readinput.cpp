#include "readkey/readinput.h"

#include "emulated_pc/pc.h"
#include "readkey/readkey.h"

namespace {

constexpr std::uint16_t kLeftButton = 0;

pc::REGS MouseCall(std::uint16_t function, std::uint16_t bx = 0) {
    pc::REGS r{};
    r.x.ax = function;
    r.x.bx = bx;
    pc::int86(0x33, &r, &r);
    return r;
}

void GiveUpTimeSlice() {
    pc::REGS r{};
    r.x.ax = 0x1680;
    pc::int86(0x2F, &r, &r);
}

// In mode 13h the driver gives columns on its 640-wide virtual screen; in
// an SVGA mode, with its range set, the screen's own.
std::int16_t ScreenColumn(const TPointer* p, std::uint16_t cx) {
    return static_cast<std::int16_t>(cx >> p->columnShift);
}

// Moves the drag on to (x, y); true with `input` filled when it moved.
bool DragTo(TPointer* p, std::int16_t x, std::int16_t y, TInput* input) {
    auto dx = static_cast<std::int16_t>(x - p->lastX);
    auto dy = static_cast<std::int16_t>(y - p->lastY);
    p->lastX = x;
    p->lastY = y;
    if (dx == 0 && dy == 0) {
        return false;
    }
    input->kind = kInputDrag;
    input->dx = dx;
    input->dy = dy;
    return true;
}

// One look at the mouse. The press and release counts (functions 5 and 6)
// catch a drag whose press, movement or release all came between two
// looks: the drag starts where the button went down and ends where it
// came up.
bool LookAtMouse(TPointer* p, TInput* input) {
    pc::REGS press = MouseCall(0x0005, kLeftButton);
    pc::REGS release = MouseCall(0x0006, kLeftButton);
    pc::REGS now = MouseCall(0x0003);
    bool moved = false;
    if (p->held && release.x.bx > 0) {
        moved = DragTo(p, ScreenColumn(p, release.x.cx), static_cast<std::int16_t>(release.x.dx),
                       input);
        p->held = false;
    }
    if (press.x.bx > 0) {
        p->held = true;
        p->lastX = ScreenColumn(p, press.x.cx);
        p->lastY = static_cast<std::int16_t>(press.x.dx);
        if (!moved && (now.x.bx & 1) == 0 && release.x.bx > 0) {
            // Down and up again since the last look.
            moved = DragTo(p, ScreenColumn(p, release.x.cx),
                           static_cast<std::int16_t>(release.x.dx), input);
            p->held = false;
        }
    }
    if (!moved && p->held && (now.x.bx & 1) != 0) {
        moved = DragTo(p, ScreenColumn(p, now.x.cx), static_cast<std::int16_t>(now.x.dx), input);
    }
    if ((now.x.bx & 1) == 0) {
        p->held = false;
    }
    p->clicks = static_cast<std::int16_t>(p->clicks + static_cast<std::int8_t>(now.h.bh));
    if (!moved && p->clicks != 0) {
        input->kind = kInputWheel;
        input->clicks = p->clicks;
        p->clicks = 0;
        input->x = ScreenColumn(p, now.x.cx);
        input->y = static_cast<std::int16_t>(now.x.dx);
        return true;
    }
    return moved;
}

} // namespace

bool InitPointer(TPointer* pointer) {
    *pointer = TPointer{false, false, 0, 0, 0, 1};
    if (MouseCall(0x0000).x.ax != 0xFFFF) {
        return false;
    }
    pointer->present = true;
    MouseCall(0x0011);
    return true;
}

void SetPointerRange(TPointer* pointer, std::int16_t width, std::int16_t height) {
    if (!pointer->present) {
        return;
    }
    pc::REGS r{};
    r.x.ax = 0x0007;
    r.x.cx = 0;
    r.x.dx = static_cast<std::uint16_t>(width - 1);
    pc::int86(0x33, &r, &r);
    r = pc::REGS{};
    r.x.ax = 0x0008;
    r.x.cx = 0;
    r.x.dx = static_cast<std::uint16_t>(height - 1);
    pc::int86(0x33, &r, &r);
    pointer->columnShift = 0;
}

void ReadInputWait(TPointer* pointer, TInput* input) {
    *input = TInput{kInputKey, 0, 0, 0, 0, 0, 0};
    if (!pointer->present) {
        input->key = ReadKeyWait();
        return;
    }
    for (;;) {
        // A display that changed first: the keys after it act on its new
        // screen.
        if (pc::displaychanged() != 0) {
            input->kind = kInputDisplayChanged;
            return;
        }
        if (pc::kbhit() != 0) {
            input->key = ReadKeyWait();
            return;
        }
        if (pc::droppedfilewaiting() != 0) {
            input->kind = kInputDropped;
            return;
        }
        if (LookAtMouse(pointer, input)) {
            return;
        }
        GiveUpTimeSlice();
    }
}
