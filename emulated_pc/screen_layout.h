// Where a display puts the emulated screen, and which screen pixel lies
// under a pointer there. Every display lays the screen out here, in the
// shape its mode is shown in (mode_shape.h): the window and the page in
// their real pixels, the terminal in its pixels (sixel, kitty) or in half
// cells (the half blocks). So a mode has one shape everywhere, and a
// pointer over a pixel means that pixel on every display.
#pragma once

#include "emulated_pc/mouse.h"

#include <cstdint>

namespace platform {

// The room a display has for the screen: `width` x `height` units, each
// unit `unitWidth` wide for `unitHeight` tall (a device pixel is 1 x 1; the
// half of a terminal cell, a cell about twice as tall as it is wide, too).
struct ScreenArea {
    int width = 0;
    int height = 0;
    int unitWidth = 1;
    int unitHeight = 1;
};

// How the screen may be scaled into its area.
enum class ScreenFit {
    Any,       // as large as fits
    Whole,     // the largest whole number of units a screen pixel across
               // that fits, or as large as fits where not even 1:1 does
    AtMostOne, // 1:1 where it fits, else as large as fits
};

// The screen as placed: `width` x `height` units from (left, top), centred
// in the area; `scale` units a screen pixel across where the fit gave a
// whole scale, else 0. An empty area or screen places nothing (all 0).
struct ScreenPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int scale = 0;

    bool operator==(const ScreenPlace&) const = default;
};

// Places the first `rows` rows of a screen of `screenWidth` x
// `screenHeight` pixels (a terminal leaves out the text row it shows as
// text: the rows keep the whole screen's shape). "As large as fits" is
// the widest placement whose height, in the mode's shape, is within the
// area; the height is then rounded down to a unit (but at least one).
ScreenPlace PlaceScreen(int screenWidth, int screenHeight, int rows, const ScreenArea& area,
                        ScreenFit fit);

// How the displays of real pixels (the window, the page) fit a screen:
// mode 13h at any scale, as a monitor fills its glass with it; the other
// modes at a whole scale, every screen pixel as wide as the next.
ScreenFit FitOnRealPixels(int screenWidth, int screenHeight);

// The screen pixel under the point (x / per, y / per) of the area (in its
// units from its top left corner), for a screen placed at `place` whose
// first `rows` rows it shows. Points beside the screen give pixels off it,
// which the mouse driver holds at its edge; an empty place gives (0, 0).
ScreenPoint ScreenPixelAt(const ScreenPlace& place, int screenWidth, int rows, std::int64_t x,
                          std::int64_t y, int per = 1);

} // namespace platform
