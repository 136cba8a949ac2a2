#include "window/window_pointer.h"

namespace platform {
namespace {

constexpr int kShownHeight = 240;
constexpr int kScreenRows = 200;

int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

ScreenPoint LogicalToScreen(int x, int y) {
    return ScreenPoint{x, FloorDiv(y * kScreenRows, kShownHeight)};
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
