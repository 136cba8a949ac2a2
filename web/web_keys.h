// The PC keyboard as a web page sees it: a browser's keydown event (its
// `code`, the key's place on the keyboard, and its `key`, what it means in
// the user's layout) turned into the (character, scan code) pair the BIOS
// keyboard buffer holds.
//
// Printable characters come from `key`, so "+" is "+" whatever the layout
// and on the keypad too, with the scan code of the key's place (`code`), as
// a PC keyboard reports them. Keys that type no character (the cursor and
// Page keys, Home, End, Ins, Del, F1 to F10) give character 0 and their PC
// scan code; Esc, Enter, Backspace, Tab and Ctrl+letter give their control
// characters.
#pragma once

#include "emulated_pc/keyboard.h"

#include <string_view>

namespace platform {

// Modifier bits of a keydown event.
enum WebModifier : unsigned {
    kWebShift = 1,
    kWebCtrl = 2,
    kWebAlt = 4,
    kWebMeta = 8,
};

struct WebKeyPress {
    bool gives = false; // `key` goes into the keyboard buffer
    Key key{};
    // The browser must not act on the key as well (scroll the page for an
    // arrow or Space, go back for Backspace, move the focus for Tab). Keys
    // whose browser action users count on (F5, Ctrl+letter shortcuts, the
    // tab switching of Ctrl+PageUp) are left to the browser.
    bool preventBrowserAction = false;
};

// What a keydown with `code`, `key` and the WebModifier bits `modifiers` gives.
WebKeyPress TranslateWebKey(std::string_view code, std::string_view key, unsigned modifiers);

} // namespace platform
