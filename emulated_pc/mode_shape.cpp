#include "emulated_pc/mode_shape.h"

namespace platform {
namespace {

// The modes whose pixels are not square, with the size they are shown at.
struct TTallMode {
    int width;
    int height;
    ShownShape shown;
};

constexpr TTallMode kTallModes[] = {
    {320, 200, {320, 240}}, // mode 13h
    {640, 400, {640, 480}}, // VESA mode 100h
};

} // namespace

ShownShape ShownShapeOf(int width, int height) {
    for (const TTallMode& mode : kTallModes) {
        if (mode.width == width && mode.height == height) {
            return mode.shown;
        }
    }
    return {width, height};
}

} // namespace platform
