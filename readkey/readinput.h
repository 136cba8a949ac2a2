// Waiting for a key or the mouse: a key as ReadKeyWait gives it, a drag
// with the left button, or a turn of the wheel. With no mouse driver it is
// ReadKeyWait. Between looks at the keyboard and the mouse the program
// gives up its time slice (INT 2Fh, AX = 1680h), so waiting costs nothing.
#pragma once

#include "common/common.h"

#include <cstdint>

// The mouse as the program follows it between calls.
struct TPointer {
    bool present;
    bool held;          // the left button is down: a drag goes on
    std::int16_t lastX; // where the drag was last seen, in screen pixels
    std::int16_t lastY;
    std::int16_t clicks;      // wheel turns read but not yet given
    std::int16_t columnShift; // the driver's columns to screen columns: 1 in mode 13h
};

// kInputDropped: files were dropped on the window (pc::getdroppedfile);
// kInputDisplayChanged: what the display can show changed
// (pc::displaychanged).
enum TInputKind : byte { kInputKey, kInputDrag, kInputWheel, kInputDropped, kInputDisplayChanged };

struct TInput {
    TInputKind kind;
    std::int16_t key; // kInputKey: the code, as ReadKeyWait gives it
    std::int16_t dx;  // kInputDrag: how far the pointer moved, screen pixels
    std::int16_t dy;
    std::int16_t clicks; // kInputWheel: negative away from the user (up)
    std::int16_t x;      // kInputWheel: the pointer, in screen pixels
    std::int16_t y;
};

// Resets the mouse driver and turns its wheel report on; false (and
// `pointer` marked absent) when there is none.
bool InitPointer(TPointer* pointer);

// In an SVGA mode the driver, which knows only the VGA's modes, is given
// the screen's size as its range (INT 33h, 0007h and 0008h), so that its
// positions are the screen's pixels.
void SetPointerRange(TPointer* pointer, std::int16_t width, std::int16_t height);

// Waits for the next key, drag movement, wheel turn, dropped file or change
// of the display. A press and release with no movement in between gives
// nothing.
void ReadInputWait(TPointer* pointer, TInput* input);
