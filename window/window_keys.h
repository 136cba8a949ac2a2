// The PC keyboard as the window sees it: SDL's key and text events turned
// into the (character, scan code) pairs the BIOS keyboard buffer holds.
//
// Printable characters come from the text a key types (SDL_TEXTINPUT), so
// "+" is "+" whatever the layout and on the keypad too. Keys that type no
// text come from the key press itself: Esc, Enter, Backspace, Tab,
// Ctrl+letter, and the extended keys, which give character 0 and their PC
// scan code. Alt+Enter and F11 belong to the window: they switch full
// screen and give the PC nothing.
#pragma once

#include "emulated_pc/keyboard.h"

#include <SDL_keyboard.h>

#include <string_view>

namespace platform {

struct WindowKeyPress {
    enum class Kind {
        None,             // not a key of the PC's, or one whose text event brings it
        PcKey,            // `key` goes into the keyboard buffer
        ToggleFullScreen, // the window's own key
    };
    Kind kind = Kind::None;
    Key key{};
};

// What pressing `keycode` with modifiers `mod` (KMOD_* bits) gives.
WindowKeyPress TranslateKeyDown(SDL_Keycode keycode, Uint16 mod);

// Pushes the PC key of each printable ASCII character in `utf8` (the text
// of one SDL_TEXTINPUT event); other characters give no key.
void PushTextKeys(std::string_view utf8, KeyQueue& keys);

} // namespace platform
