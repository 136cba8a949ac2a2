#include "window/window_pointer.h"

#include <algorithm>
#include <limits>

namespace platform {

ScreenPlace PlaceInWindow(int width, int height, int outputWidth, int outputHeight) {
    return PlaceScreen(width, height, height, ScreenArea{outputWidth, outputHeight},
                       FitOnRealPixels(width, height));
}

ScreenPoint WindowToScreen(int x, int y, const WindowSizes& sizes, int width, int height) {
    if (sizes.unitsWide <= 0 || sizes.unitsHigh <= 0) {
        return ScreenPoint{0, 0};
    }
    // The pointer's real pixel: a HiDPI window has several to a unit.
    const int realX = FloorDiv(x * sizes.outputWidth, sizes.unitsWide);
    const int realY = FloorDiv(y * sizes.outputHeight, sizes.unitsHigh);
    const ScreenPlace place = PlaceInWindow(width, height, sizes.outputWidth, sizes.outputHeight);
    return ScreenPixelAt(place, width, height, realX, realY);
}

int WheelClicksTowardUser(Sint32 y, Uint32 direction) {
    // Clamped to -INT_MAX first, so that it can be negated: INT_MIN, which
    // has no opposite, counts one click less.
    const Sint32 clicks = std::max(y, -std::numeric_limits<Sint32>::max());
    const Sint32 away = direction == SDL_MOUSEWHEEL_FLIPPED ? -clicks : clicks;
    return -away;
}

int DriverButton(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    default:
        return -1;
    }
}

} // namespace platform
