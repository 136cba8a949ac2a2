#include "window/window_keys.h"

namespace platform {
namespace {

constexpr Key kNoKey{0, 0};

// Keys that give character 0 and a scan code, with the codes the PC
// keyboard BIOS gives for them alone, with Shift, with Ctrl and with Alt (0:
// that combination gives no key). Keypad rows move only while the keypad
// does not type digits: NumLock off, or on with Shift held.
struct ExtendedKeyRow {
    SDL_Keycode keycode;
    bool keypad;
    byte plain, shifted, ctrl, alt;
};

constexpr ExtendedKeyRow kExtendedKeys[] = {
    {SDLK_HOME, false, 0x47, 0x47, 0x77, 0},   {SDLK_UP, false, 0x48, 0x48, 0x8D, 0},
    {SDLK_PAGEUP, false, 0x49, 0x49, 0x84, 0}, {SDLK_LEFT, false, 0x4B, 0x4B, 0x73, 0},
    {SDLK_RIGHT, false, 0x4D, 0x4D, 0x74, 0},  {SDLK_END, false, 0x4F, 0x4F, 0x75, 0},
    {SDLK_DOWN, false, 0x50, 0x50, 0x91, 0},   {SDLK_PAGEDOWN, false, 0x51, 0x51, 0x76, 0},
    {SDLK_INSERT, false, 0x52, 0x52, 0x92, 0}, {SDLK_DELETE, false, 0x53, 0x53, 0x93, 0},
    {SDLK_KP_7, true, 0x47, 0x47, 0x77, 0},    {SDLK_KP_8, true, 0x48, 0x48, 0x8D, 0},
    {SDLK_KP_9, true, 0x49, 0x49, 0x84, 0},    {SDLK_KP_4, true, 0x4B, 0x4B, 0x73, 0},
    {SDLK_KP_6, true, 0x4D, 0x4D, 0x74, 0},    {SDLK_KP_1, true, 0x4F, 0x4F, 0x75, 0},
    {SDLK_KP_2, true, 0x50, 0x50, 0x91, 0},    {SDLK_KP_3, true, 0x51, 0x51, 0x76, 0},
    {SDLK_KP_0, true, 0x52, 0x52, 0x92, 0},    {SDLK_KP_PERIOD, true, 0x53, 0x53, 0x93, 0},
    {SDLK_F1, false, 0x3B, 0x54, 0x5E, 0x68},  {SDLK_F2, false, 0x3C, 0x55, 0x5F, 0x69},
    {SDLK_F3, false, 0x3D, 0x56, 0x60, 0x6A},  {SDLK_F4, false, 0x3E, 0x57, 0x61, 0x6B},
    {SDLK_F5, false, 0x3F, 0x58, 0x62, 0x6C},  {SDLK_F6, false, 0x40, 0x59, 0x63, 0x6D},
    {SDLK_F7, false, 0x41, 0x5A, 0x64, 0x6E},  {SDLK_F8, false, 0x42, 0x5B, 0x65, 0x6F},
    {SDLK_F9, false, 0x43, 0x5C, 0x66, 0x70},  {SDLK_F10, false, 0x44, 0x5D, 0x67, 0x71},
};

// Keys that give a control character, which their text event does not
// carry: the key alone (or with Shift) and with Ctrl.
struct ControlKeyRow {
    SDL_Keycode keycode;
    Key plain, shifted, ctrl;
};

constexpr ControlKeyRow kControlKeys[] = {
    {SDLK_ESCAPE, {27, 0x01}, {27, 0x01}, {27, 0x01}},
    {SDLK_RETURN, {13, 0x1C}, {13, 0x1C}, {10, 0x1C}},
    {SDLK_KP_ENTER, {13, 0x1C}, {13, 0x1C}, {10, 0x1C}},
    {SDLK_BACKSPACE, {8, 0x0E}, {8, 0x0E}, {127, 0x0E}},
    {SDLK_TAB, {9, 0x0F}, {0, 0x0F}, kNoKey},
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
        byte scanCode = alt ? row.alt : ctrl ? row.ctrl : shift ? row.shifted : row.plain;
        return Give(Key{0, scanCode});
    }
    if (alt) {
        return {};
    }
    for (const ControlKeyRow& row : kControlKeys) {
        if (row.keycode == keycode) {
            return Give(ctrl ? row.ctrl : shift ? row.shifted : row.plain);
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
