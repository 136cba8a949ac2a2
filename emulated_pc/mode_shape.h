// How each screen mode is shown: the shape of its pixels. A VGA monitor
// showed mode 13h's 320 x 200 and the 640 x 400 mode on the same 4:3
// glass, so their pixels are 1.2 times as tall as they are wide; the SVGA
// modes from 640 x 480 on, and a display's own size, have square pixels.
// Every display takes the shape from here, so a mode looks the same in a
// window and in a terminal.
#pragma once

namespace platform {

// A screen's size as it is shown, in square units.
struct ShownShape {
    int width;
    int height;
    bool operator==(const ShownShape&) const = default;
};

// The screen of `width` x `height` pixels as shown: 320 x 240 for mode
// 13h, 640 x 480 for 640 x 400, its own size for every other.
ShownShape ShownShapeOf(int width, int height);

} // namespace platform
