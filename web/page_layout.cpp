// The screen's place on the page and the pixel under the pointer, for
// page_layout.js: the page lays the screen out as every other display does
// (emulated_pc/screen_layout.h), in the viewport's device pixels.
#include "emulated_pc/screen_layout.h"

#include <emscripten.h>

namespace {

// The answers, read by the page from the program's memory right after the
// call.
int placed[4];
int pixel[2];

} // namespace

// The screen of screenWidth x screenHeight placed in a viewport of
// areaWidth x areaHeight device pixels: left, top, width and height.
extern "C" EMSCRIPTEN_KEEPALIVE const int* vistelo_place_screen(int screenWidth, int screenHeight,
                                                                int areaWidth, int areaHeight) {
    const platform::ScreenPlace place = platform::PlaceScreen(
        screenWidth, screenHeight, screenHeight, platform::ScreenArea{areaWidth, areaHeight},
        platform::FitOnRealPixels(screenWidth, screenHeight));
    placed[0] = place.left;
    placed[1] = place.top;
    placed[2] = place.width;
    placed[3] = place.height;
    return placed;
}

// The screen pixel (x, y) under device pixel (x64 / 64, y64 / 64) of the
// viewport, for the screen placed at (left, top, width, height); off the
// screen where the point is beside it.
extern "C" EMSCRIPTEN_KEEPALIVE const int* vistelo_screen_pixel_at(int left, int top, int width,
                                                                   int height, int screenWidth,
                                                                   int screenHeight, int x64,
                                                                   int y64) {
    const platform::ScreenPlace place{left, top, width, height, 0};
    const platform::ScreenPoint at =
        platform::ScreenPixelAt(place, screenWidth, screenHeight, x64, y64, 64);
    pixel[0] = at.x;
    pixel[1] = at.y;
    return pixel;
}
