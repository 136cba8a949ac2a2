#include "web/web_keys.h"

#include "emulated_pc/pc_keys.h"

namespace platform {
namespace {

// Keys that give character 0 and a scan code, by the name the browser gives
// them in `key` (the keypad's keys give these names while NumLock is off).
struct ExtendedKeyRow {
    std::string_view name;
    ExtendedKeyCodes codes;
    bool browsersOwn; // the browser's action stays (F5 reloads, F10 ...)
    bool ctrlIsOurs;  // Ctrl with the key does nothing in a browser worth keeping
};

constexpr ExtendedKeyRow kExtendedKeys[] = {
    {"Home", kHomeKey, false, true},        {"ArrowUp", kUpKey, false, true},
    {"PageUp", kPageUpKey, false, false},   {"ArrowLeft", kLeftKey, false, true},
    {"ArrowRight", kRightKey, false, true}, {"End", kEndKey, false, true},
    {"ArrowDown", kDownKey, false, true},   {"PageDown", kPageDownKey, false, false},
    {"Insert", kInsertKey, false, true},    {"Delete", kDeleteKey, false, true},
    {"F1", FunctionKey(1), true, false},    {"F2", FunctionKey(2), true, false},
    {"F3", FunctionKey(3), true, false},    {"F4", FunctionKey(4), true, false},
    {"F5", FunctionKey(5), true, false},    {"F6", FunctionKey(6), true, false},
    {"F7", FunctionKey(7), true, false},    {"F8", FunctionKey(8), true, false},
    {"F9", FunctionKey(9), true, false},    {"F10", FunctionKey(10), true, false},
};

// Keys that give a control character.
struct ControlKeyRow {
    std::string_view name;
    ControlKeyCodes codes;
};

constexpr ControlKeyRow kControlKeys[] = {
    {"Escape", kEscapeKey},
    {"Enter", kEnterKey},
    {"Backspace", kBackspaceKey},
    {"Tab", kTabKey},
};

// The scan code of each key that types a character, by its place on the
// keyboard (`code`): the character rows, each key one scan code on from the
// last, then the keys that stand alone.
struct CodeRow {
    std::string_view codes[13];
    byte firstScanCode;
};

constexpr CodeRow kCodeRows[] = {
    {{"Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
      "Digit0", "Minus", "Equal"},
     0x02},
    {{"KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP", "BracketLeft",
      "BracketRight"},
     0x10},
    {{"KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote",
      "Backquote"},
     0x1E},
    {{"Backslash", "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period",
      "Slash"},
     0x2B},
    {{"Numpad7", "Numpad8", "Numpad9", "NumpadSubtract", "Numpad4", "Numpad5", "Numpad6",
      "NumpadAdd", "Numpad1", "Numpad2", "Numpad3", "Numpad0", "NumpadDecimal"},
     0x47},
    {{"NumpadMultiply"}, 0x37},
    {{"Space"}, 0x39},
    {{"IntlBackslash"}, 0x56},
};

byte ScanCodeOf(std::string_view code) {
    for (const CodeRow& row : kCodeRows) {
        for (std::size_t i = 0; i < std::size(row.codes); ++i) {
            if (!row.codes[i].empty() && row.codes[i] == code) {
                return static_cast<byte>(row.firstScanCode + i);
            }
        }
    }
    return 0;
}

WebKeyPress Give(Key key, bool prevent) {
    if (key.character == 0 && key.scanCode == 0) {
        return {};
    }
    return {true, key, prevent};
}

} // namespace

WebKeyPress TranslateWebKey(std::string_view code, std::string_view key, unsigned modifiers) {
    const bool shift = (modifiers & kWebShift) != 0;
    const bool ctrl = (modifiers & kWebCtrl) != 0;
    const bool alt = (modifiers & kWebAlt) != 0;
    const bool meta = (modifiers & kWebMeta) != 0;
    if (meta) {
        return {}; // the system's and the browser's shortcuts
    }
    for (const ExtendedKeyRow& row : kExtendedKeys) {
        if (row.name == key) {
            byte scanCode = alt     ? row.codes.alt
                            : ctrl  ? row.codes.ctrl
                            : shift ? row.codes.shifted
                                    : row.codes.plain;
            bool prevent = !row.browsersOwn && !alt && (!ctrl || row.ctrlIsOurs);
            return Give(Key{0, scanCode}, prevent);
        }
    }
    if (alt) {
        return {}; // the browser's menus
    }
    for (const ControlKeyRow& row : kControlKeys) {
        if (row.name == key) {
            return Give(ctrl ? row.codes.ctrl : shift ? row.codes.shifted : row.codes.plain, !ctrl);
        }
    }
    if (key.size() != 1 || key[0] < ' ' || key[0] > '~') {
        return {}; // a modifier, a dead key, a character beyond ASCII
    }
    char c = key[0];
    if (ctrl) {
        // Ctrl+letter types its control character; the browser keeps its
        // shortcut (Ctrl+R, Ctrl+W, ...).
        char letter = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (letter < 'a' || letter > 'z') {
            return {};
        }
        return Give(Key{static_cast<byte>(letter - 'a' + 1), ScanCodeOf(code)}, false);
    }
    return Give(Key{static_cast<byte>(c), ScanCodeOf(code)}, true);
}

} // namespace platform
