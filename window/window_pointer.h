// The mouse as the window sees it, turned into what the emulated PC's
// mouse driver is told: the screen pixel under the pointer and the wheel's
// clicks.
#pragma once

#include "emulated_pc/mouse.h"

#include <SDL_mouse.h>

namespace platform {

// The renderer's logical size: the 320 x 200 screen shown at 4:3, as a VGA
// monitor shows mode 13h, in square units.
constexpr int kShownWidth = 320;
constexpr int kShownHeight = 240;

// SDL gives pointer positions in the renderer's logical 320 x 240 units
// (its letterbox taken off; outside the picture they run past its edges).
// Mode 13h's 200 rows fill those 240: the screen pixel is (x, y x 200 / 240),
// rounded down; the driver clamps what lies off the screen.
ScreenPoint LogicalToScreen(int x, int y);

// The renderer's logical size for a screen of `width` x `height`: the
// shape the mode is shown in (emulated_pc/mode_shape.h), mode 13h's
// 320 x 240 and 640 x 400's 640 x 480, the SVGA modes from 640 x 480 on
// their own size.
struct LogicalSize {
    int width;
    int height;
};
LogicalSize ShownSize(int width, int height);

// A position in those logical units to the screen pixel under it.
ScreenPoint LogicalToScreen(int x, int y, int width, int height);

// SDL's wheel: y > 0 away from the user, unless the desktop flips it
// (SDL_MOUSEWHEEL_FLIPPED). The driver counts clicks toward the user as
// positive.
int WheelClicksTowardUser(Sint32 y, Uint32 direction);

// SDL's button numbers to the driver's: 0 left, 1 right, 2 middle; -1 for
// the others (side buttons).
int DriverButton(Uint8 sdlButton);

} // namespace platform
