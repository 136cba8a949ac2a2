// The mouse as the window sees it, turned into what the emulated PC's
// mouse driver is told: the screen pixel under the pointer and the wheel's
// clicks.
#pragma once

#include "emulated_pc/mouse.h"
#include "emulated_pc/screen_layout.h"

#include <SDL_mouse.h>

namespace platform {

// The window's first size: mode 13h's 320 x 200 shown at 4:3, as a VGA
// monitor shows it, in square units.
constexpr int kShownWidth = 320;
constexpr int kShownHeight = 240;

// Where the window draws a screen of `width` x `height` in its
// renderer's `outputWidth` x `outputHeight` real pixels: placed by
// PlaceScreen (emulated_pc/screen_layout.h) as the displays of real pixels
// place it, black around.
ScreenPlace PlaceInWindow(int width, int height, int outputWidth, int outputHeight);

// A size in SDL's window units and the renderer's real pixels (more of
// them on a HiDPI screen).
struct WindowSizes {
    int unitsWide;
    int unitsHigh;
    int outputWidth;
    int outputHeight;
};

// The screen pixel under the pointer at (x, y) in SDL's window units, for
// a screen of `width` x `height` placed by PlaceInWindow. Outside the
// picture it runs past the screen's edges; the driver clamps it.
ScreenPoint WindowToScreen(int x, int y, const WindowSizes& sizes, int width, int height);

// SDL's wheel: y > 0 away from the user, unless the desktop flips it
// (SDL_MOUSEWHEEL_FLIPPED). The driver counts clicks toward the user as
// positive.
int WheelClicksTowardUser(Sint32 y, Uint32 direction);

// SDL's button numbers to the driver's: 0 left, 1 right, 2 middle; -1 for
// the others (side buttons).
int DriverButton(Uint8 sdlButton);

} // namespace platform
