#include "window/window_pointer.h"

#include "emulated_pc/display.h"

namespace platform {

ScreenPoint LogicalToScreen(int x, int y) {
    return ScreenPoint{x, FloorDiv(y * kScreenHeight, kShownHeight)};
}

int WheelClicksTowardUser(Sint32 y, Uint32 direction) {
    int away = direction == SDL_MOUSEWHEEL_FLIPPED ? -y : y;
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
