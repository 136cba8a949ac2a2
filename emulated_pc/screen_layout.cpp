/*
 * Fits a screen into a display's area, in that display's units, and maps a point of the area back
 * to a screen pixel. PlaceScreen settles the width first, derives the height from it and centres
 * the result. ScreenPixelAt undoes that placement, so both need the same rows.
 */
#include "emulated_pc/screen_layout.h"

#include "emulated_pc/display.h"
#include "emulated_pc/mode_shape.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

// a / b rounded down, b > 0.
std::int64_t FloorDiv64(std::int64_t a, std::int64_t b) {
    // Plain division would give 0 for -1 / 3; this gives -((1 + 2) / 3) = -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int Narrow(std::int64_t value) {
    // Clamped before the cast, since a point far off the screen can leave the range of int.
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

} // namespace

ScreenPlace PlaceScreen(int screenWidth, int screenHeight, int rows, const ScreenArea& area,
                        ScreenFit fit) {
    if (screenWidth <= 0 || screenHeight <= 0 || rows <= 0 || area.width <= 0 || area.height <= 0 ||
        area.unitWidth <= 0 || area.unitHeight <= 0) {
        return {};
    }
    // Placed w units wide, the rows are w x down / across units tall: a
    // screen pixel is shown.height / screenHeight tall for shown.width /
    // screenWidth wide, and a unit unitHeight tall for unitWidth wide.
    const ShownShape shown = ShownShapeOf(screenWidth, screenHeight);
    const std::int64_t down = std::int64_t{area.unitWidth} * rows * shown.height;
    const std::int64_t across = std::int64_t{area.unitHeight} * shown.width * screenHeight;
    // With a 4 x 3 shape, 320 x 200 pixels, all 200 rows and 1 x 1 units, down is 600 and across
    // 800, so an area of 1000 x 600 gives min(1000, 800) = 800.
    const std::int64_t widest = std::min<std::int64_t>(area.width, area.height * across / down);
    std::int64_t width = widest;
    int scale = 0;
    // A widest of 1500 for a screen 640 pixels wide gives scale 2 and width 1280.
    if (fit == ScreenFit::Whole && widest >= screenWidth) {
        scale = Narrow(widest / screenWidth);
        width = std::int64_t{scale} * screenWidth;
    } else if (fit == ScreenFit::AtMostOne && widest >= screenWidth) {
        scale = 1;
        width = screenWidth;
    }
    if (width <= 0) {
        return {};
    }
    // At least one unit tall: a screen a unit wide still shows.
    const std::int64_t height = std::max<std::int64_t>(1, width * down / across);
    ScreenPlace place;
    place.width = Narrow(width);
    place.height = Narrow(height);
    place.left = (area.width - place.width) / 2;
    place.top = (area.height - place.height) / 2;
    place.scale = scale;
    return place;
}

ScreenFit FitOnRealPixels(int screenWidth, int screenHeight) {
    return screenWidth == kScreenWidth && screenHeight == kScreenHeight ? ScreenFit::Any
                                                                        : ScreenFit::Whole;
}

ScreenPoint ScreenPixelAt(const ScreenPlace& place, int screenWidth, int rows, std::int64_t x,
                          std::int64_t y, int per) {
    if (place.width <= 0 || place.height <= 0 || per <= 0) {
        return ScreenPoint{0, 0};
    }
    // The placement is scaled up by per, rather than x divided by it, so that no fraction of a
    // unit is lost.
    const std::int64_t fromLeft = x - std::int64_t{place.left} * per;
    const std::int64_t fromTop = y - std::int64_t{place.top} * per;
    return ScreenPoint{Narrow(FloorDiv64(fromLeft * screenWidth, std::int64_t{place.width} * per)),
                       Narrow(FloorDiv64(fromTop * rows, std::int64_t{place.height} * per))};
}

} // namespace platform
