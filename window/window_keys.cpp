#include "window/window_keys.h"

#include "emulated_pc/pc_keys.h"

namespace platform {
namespace {

// Keys that give character 0 and a scan code. Keypad rows move only while
// the keypad does not type digits: NumLock off, or on with Shift held.
struct ExtendedKeyRow {
    SDL_Keycode keycode;
    bool keypad;
    ExtendedKeyCodes codes;
};

constexpr ExtendedKeyRow kExtendedKeys[] = {
    {SDLK_HOME, false, kHomeKey},     {SDLK_UP, false, kUpKey},
    {SDLK_PAGEUP, false, kPageUpKey}, {SDLK_LEFT, false, kLeftKey},
    {SDLK_RIGHT, false, kRightKey},   {SDLK_END, false, kEndKey},
    {SDLK_DOWN, false, kDownKey},     {SDLK_PAGEDOWN, false, kPageDownKey},
    {SDLK_INSERT, false, kInsertKey}, {SDLK_DELETE, false, kDeleteKey},
    {SDLK_KP_7, true, kHomeKey},      {SDLK_KP_8, true, kUpKey},
    {SDLK_KP_9, true, kPageUpKey},    {SDLK_KP_4, true, kLeftKey},
    {SDLK_KP_6, true, kRightKey},     {SDLK_KP_1, true, kEndKey},
    {SDLK_KP_2, true, kDownKey},      {SDLK_KP_3, true, kPageDownKey},
    {SDLK_KP_0, true, kInsertKey},    {SDLK_KP_PERIOD, true, kDeleteKey},
    {SDLK_F1, false, FunctionKey(1)}, {SDLK_F2, false, FunctionKey(2)},
    {SDLK_F3, false, FunctionKey(3)}, {SDLK_F4, false, FunctionKey(4)},
    {SDLK_F5, false, FunctionKey(5)}, {SDLK_F6, false, FunctionKey(6)},
    {SDLK_F7, false, FunctionKey(7)}, {SDLK_F8, false, FunctionKey(8)},
    {SDLK_F9, false, FunctionKey(9)}, {SDLK_F10, false, FunctionKey(10)},
};

// Keys that give a control character, which their text event does not
// carry.
struct ControlKeyRow {
    SDL_Keycode keycode;
    ControlKeyCodes codes;
};

constexpr ControlKeyRow kControlKeys[] = {
    {SDLK_ESCAPE, kEscapeKey},       {SDLK_RETURN, kEnterKey}, {SDLK_KP_ENTER, kEnterKey},
    {SDLK_BACKSPACE, kBackspaceKey}, {SDLK_TAB, kTabKey},
};

// The scan code of each printable character on the US layout the BIOS
// knows: the keyboard's character rows, unshifted and shifted, each key one
// scan code on from the last.
struct CharacterRow {
    std::string_view plain, shifted;
    byte firstScanCode;
};

constexpr CharacterRow kCharacterRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    {" ", " ", 0x39},
};

byte ScanCodeOf(char c) {
    for (const CharacterRow& row : kCharacterRows) {
        for (std::string_view keys : {row.plain, row.shifted}) {
            std::size_t at = keys.find(c);
            if (at != std::string_view::npos) {
                return static_cast<byte>(row.firstScanCode + at);
            }
        }
    }
    return 0;
}

WindowKeyPress Give(Key key) {
    if (key.character == 0 && key.scanCode == 0) {
        return {};
    }
    return {WindowKeyPress::Kind::PcKey, key};
}

} // namespace

WindowKeyPress TranslateKeyDown(SDL_Keycode keycode, Uint16 mod) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool alt = (mod & KMOD_ALT) != 0;

    if (keycode == SDLK_F11 || (alt && (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER))) {
        return {WindowKeyPress::Kind::ToggleFullScreen, {}};
    }
    for (const ExtendedKeyRow& row : kExtendedKeys) {
        if (row.keycode != keycode) {
            continue;
        }
        const bool typesDigits = ((mod & KMOD_NUM) != 0) != shift;
        if (row.keypad && typesDigits) {
            return {}; // the digit or point comes as text
        }
        byte scanCode = alt     ? row.codes.alt
                        : ctrl  ? row.codes.ctrl
                        : shift ? row.codes.shifted
                                : row.codes.plain;
        return Give(Key{0, scanCode});
    }
    if (alt) {
        return {};
    }
    for (const ControlKeyRow& row : kControlKeys) {
        if (row.keycode == keycode) {
            return Give(ctrl ? row.codes.ctrl : shift ? row.codes.shifted : row.codes.plain);
        }
    }
    if (ctrl && keycode >= SDLK_a && keycode <= SDLK_z) {
        auto letter = static_cast<char>(keycode);
        return Give(Key{static_cast<byte>(letter - 'a' + 1), ScanCodeOf(letter)});
    }
    return {};
}

void PushTextKeys(std::string_view utf8, KeyQueue& keys) {
    for (char c : utf8) {
        // Bytes of a multi-byte character are all 0x80 or above: skipped.
        if (c >= ' ' && c <= '~') {
            keys.push(Key{static_cast<byte>(c), ScanCodeOf(c)});
        }
    }
}

} // namespace platform
