// The emulated PC's screen in an SDL2 window: 4:3, sharp pixels, letterboxed,
// keys through the table in window_keys.h.
#pragma once

#include "emulated_pc/display.h"

#include <memory>
#include <string>

namespace platform {

// Opens SDL's video for the window titled `title`. Null, with `error` set to
// one line saying why, when there is no graphical session to open it in.
std::unique_ptr<Display> OpenWindowDisplay(const std::string& title, std::string& error);

// A window of its own that shows `text` (lines in the user's language)
// until Enter, Esc, its button or the window's close button; false when no
// window could be opened.
bool ShowMessageWindow(const std::string& text);

} // namespace platform
