#include "web/web_keys.h"

namespace platform {
namespace {

// Keys that give character 0 and a scan code, by the name the browser gives
// them in `key` (the keypad's keys give these names while NumLock is off),
// with the codes the PC keyboard BIOS gives for them alone, with Shift,
// with Ctrl and with Alt (0: that combination gives no key). `ctrlIsOurs`:
// Ctrl with the key does nothing in a browser worth keeping.
struct ExtendedKeyRow {
    std::string_view name;
    byte plain, shifted, ctrl, alt;
    bool browsersOwn; // the browser's action stays (F5 reloads, F10 ...)
    bool ctrlIsOurs;
};

constexpr ExtendedKeyRow kExtendedKeys[] = {
    {"Home", 0x47, 0x47, 0x77, 0, false, true},
    {"ArrowUp", 0x48, 0x48, 0x8D, 0, false, true},
    {"PageUp", 0x49, 0x49, 0x84, 0, false, false},
    {"ArrowLeft", 0x4B, 0x4B, 0x73, 0, false, true},
    {"ArrowRight", 0x4D, 0x4D, 0x74, 0, false, true},
    {"End", 0x4F, 0x4F, 0x75, 0, false, true},
    {"ArrowDown", 0x50, 0x50, 0x91, 0, false, true},
    {"PageDown", 0x51, 0x51, 0x76, 0, false, false},
    {"Insert", 0x52, 0x52, 0x92, 0, false, true},
    {"Delete", 0x53, 0x53, 0x93, 0, false, true},
    {"F1", 0x3B, 0x54, 0x5E, 0x68, true, false},
    {"F2", 0x3C, 0x55, 0x5F, 0x69, true, false},
    {"F3", 0x3D, 0x56, 0x60, 0x6A, true, false},
    {"F4", 0x3E, 0x57, 0x61, 0x6B, true, false},
    {"F5", 0x3F, 0x58, 0x62, 0x6C, true, false},
    {"F6", 0x40, 0x59, 0x63, 0x6D, true, false},
    {"F7", 0x41, 0x5A, 0x64, 0x6E, true, false},
    {"F8", 0x42, 0x5B, 0x65, 0x6F, true, false},
    {"F9", 0x43, 0x5C, 0x66, 0x70, true, false},
    {"F10", 0x44, 0x5D, 0x67, 0x71, true, false},
};

// Keys that give a control character: the key alone (or with Shift) and
// with Ctrl.
struct ControlKeyRow {
    std::string_view name;
    Key plain, shifted, ctrl;
};

constexpr Key kNoKey{0, 0};

constexpr ControlKeyRow kControlKeys[] = {
    {"Escape", {27, 0x01}, {27, 0x01}, {27, 0x01}},
    {"Enter", {13, 0x1C}, {13, 0x1C}, {10, 0x1C}},
    {"Backspace", {8, 0x0E}, {8, 0x0E}, {127, 0x0E}},
    {"Tab", {9, 0x0F}, {0, 0x0F}, kNoKey},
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
            byte scanCode = alt ? row.alt : ctrl ? row.ctrl : shift ? row.shifted : row.plain;
            bool prevent = !row.browsersOwn && !alt && (!ctrl || row.ctrlIsOurs);
            return Give(Key{0, scanCode}, prevent);
        }
    }
    if (alt) {
        return {}; // the browser's menus
    }
    for (const ControlKeyRow& row : kControlKeys) {
        if (row.name == key) {
            return Give(ctrl ? row.ctrl : shift ? row.shifted : row.plain, !ctrl);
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
