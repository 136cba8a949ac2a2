#include "window/window_pointer.h"

#include "emulated_pc/display.h"
#include "emulated_pc/mode_shape.h"

#include <algorithm>
#include <limits>

namespace platform {

ScreenPoint LogicalToScreen(int x, int y) {
    return ScreenPoint{x, FloorDiv(y * kScreenHeight, kShownHeight)};
}

LogicalSize ShownSize(int width, int height) {
    const ShownShape shown = ShownShapeOf(width, height);
    return {shown.width, shown.height};
}

ScreenPoint LogicalToScreen(int x, int y, int width, int height) {
    LogicalSize shown = ShownSize(width, height);
    return ScreenPoint{FloorDiv(x * width, shown.width), FloorDiv(y * height, shown.height)};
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
