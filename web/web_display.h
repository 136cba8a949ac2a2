// The emulated PC's screen on a web page: a 320 x 200 canvas, keys from the
// page's keydown events through the table in web_keys.h.
#pragma once

#include "emulated_pc/display.h"

#include <memory>

namespace platform {

// The page's display. It cannot fail: the canvas is part of the page.
std::unique_ptr<Display> OpenWebDisplay();

} // namespace platform
