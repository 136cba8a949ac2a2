// The window's key table: SDL key presses and typed text as PC keys. No
// window is needed, only SDL's key codes.
#include "window/window_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Key;
using platform::KeyQueue;
using platform::TranslateKeyDown;
using platform::WindowKeyPress;
using Kind = WindowKeyPress::Kind;

// Checks the two ways a key reaches the program from an SDL window: key presses through
// TranslateKeyDown and typed text through PushTextKeys. The first test walks a table of key codes
// and modifiers and compares the kind of result, and the key where there is one. The second pushes
// strings into a fresh queue, drains it and compares the keys in order. The two tables belong
// together: a plain character must give nothing as a key press, because its text brings it, and
// counting both would type it twice.
struct KeyDownCase {
    const char* name;
    SDL_Keycode keycode;
    // SDL's modifier bits, locks included: KMOD_NUM says that NumLock is on, and left and right
    // Ctrl, Shift and Alt have separate bits. The side matters for Alt, since right Alt is AltGr
    // and may be typing a character.
    Uint16 mod;
    // PcKey carries a key, ToggleFullScreen is for the window itself, and None means that this
    // press gives nothing.
    Kind kind;
    Key key;
};

// Stands in rows whose kind isn't PcKey, where the key is not compared.
constexpr Key kNone{0, 0};

// The same key code can change kind with its modifiers. Keypad 4 moves left, {0, 0x4B}, with
// NumLock off, gives None with it on, and moves again when Shift is added. Return is likewise {13,
// 0x1C} alone but ToggleFullScreen with either Alt.
const KeyDownCase kKeyDownCases[] = {
    // Keys with a control character.
    {"Esc", SDLK_ESCAPE, KMOD_NONE, Kind::PcKey, {27, 0x01}},
    {"Enter", SDLK_RETURN, KMOD_NONE, Kind::PcKey, {13, 0x1C}},
    {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, Kind::PcKey, {13, 0x1C}},
    {"Backspace", SDLK_BACKSPACE, KMOD_NONE, Kind::PcKey, {8, 0x0E}},
    {"Tab", SDLK_TAB, KMOD_NONE, Kind::PcKey, {9, 0x0F}},
    {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, Kind::PcKey, {0, 0x0F}},
    {"Ctrl+A", SDLK_a, KMOD_LCTRL, Kind::PcKey, {1, 0x1E}},
    {"Ctrl+Shift+C", SDLK_c, KMOD_RCTRL | KMOD_LSHIFT, Kind::PcKey, {3, 0x2E}},
    {"Ctrl+Z", SDLK_z, KMOD_RCTRL, Kind::PcKey, {26, 0x2C}},
    // The extended keys the viewer moves with.
    {"Home", SDLK_HOME, KMOD_NONE, Kind::PcKey, {0, 0x47}},
    {"Up", SDLK_UP, KMOD_NONE, Kind::PcKey, {0, 0x48}},
    {"PageUp", SDLK_PAGEUP, KMOD_NONE, Kind::PcKey, {0, 0x49}},
    {"Left", SDLK_LEFT, KMOD_NONE, Kind::PcKey, {0, 0x4B}},
    {"Right", SDLK_RIGHT, KMOD_NONE, Kind::PcKey, {0, 0x4D}},
    {"Shift+Right", SDLK_RIGHT, KMOD_RSHIFT, Kind::PcKey, {0, 0x4D}},
    {"End", SDLK_END, KMOD_NONE, Kind::PcKey, {0, 0x4F}},
    {"Down", SDLK_DOWN, KMOD_NONE, Kind::PcKey, {0, 0x50}},
    {"PageDown", SDLK_PAGEDOWN, KMOD_NONE, Kind::PcKey, {0, 0x51}},
    {"Insert", SDLK_INSERT, KMOD_NONE, Kind::PcKey, {0, 0x52}},
    {"Delete", SDLK_DELETE, KMOD_NONE, Kind::PcKey, {0, 0x53}},
    {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, Kind::PcKey, {0, 0x73}},
    {"Ctrl+Right", SDLK_RIGHT, KMOD_RCTRL, Kind::PcKey, {0, 0x74}},
    {"Ctrl+End", SDLK_END, KMOD_LCTRL, Kind::PcKey, {0, 0x75}},
    {"Ctrl+PageDown", SDLK_PAGEDOWN, KMOD_LCTRL, Kind::PcKey, {0, 0x76}},
    {"Ctrl+Home", SDLK_HOME, KMOD_LCTRL, Kind::PcKey, {0, 0x77}},
    {"Ctrl+PageUp", SDLK_PAGEUP, KMOD_LCTRL, Kind::PcKey, {0, 0x84}},
    {"F1", SDLK_F1, KMOD_NONE, Kind::PcKey, {0, 0x3B}},
    {"F10", SDLK_F10, KMOD_NONE, Kind::PcKey, {0, 0x44}},
    {"Shift+F1", SDLK_F1, KMOD_LSHIFT, Kind::PcKey, {0, 0x54}},
    {"Ctrl+F10", SDLK_F10, KMOD_LCTRL, Kind::PcKey, {0, 0x67}},
    {"Alt+F2", SDLK_F2, KMOD_LALT, Kind::PcKey, {0, 0x69}},
    // The keypad moves while NumLock is off, and types digits (as text)
    // while it is on, Shift reversing either.
    {"keypad 4, NumLock off", SDLK_KP_4, KMOD_NONE, Kind::PcKey, {0, 0x4B}},
    {"keypad 6, NumLock off", SDLK_KP_6, KMOD_NONE, Kind::PcKey, {0, 0x4D}},
    {"Ctrl+keypad 6, NumLock off", SDLK_KP_6, KMOD_LCTRL, Kind::PcKey, {0, 0x74}},
    {"keypad 7, NumLock off", SDLK_KP_7, KMOD_NONE, Kind::PcKey, {0, 0x47}},
    {"keypad 3, NumLock off", SDLK_KP_3, KMOD_NONE, Kind::PcKey, {0, 0x51}},
    {"keypad point, NumLock off", SDLK_KP_PERIOD, KMOD_NONE, Kind::PcKey, {0, 0x53}},
    {"keypad 4, NumLock on", SDLK_KP_4, KMOD_NUM, Kind::None, kNone},
    {"Shift+keypad 4, NumLock on", SDLK_KP_4, KMOD_NUM | KMOD_LSHIFT, Kind::PcKey, {0, 0x4B}},
    {"Shift+keypad 4, NumLock off", SDLK_KP_4, KMOD_LSHIFT, Kind::None, kNone},
    // The window's own keys.
    {"F11", SDLK_F11, KMOD_NONE, Kind::ToggleFullScreen, kNone},
    {"Alt+Enter", SDLK_RETURN, KMOD_LALT, Kind::ToggleFullScreen, kNone},
    {"AltGr+Enter", SDLK_RETURN, KMOD_RALT, Kind::ToggleFullScreen, kNone},
    {"Alt+keypad Enter", SDLK_KP_ENTER, KMOD_LALT | KMOD_NUM, Kind::ToggleFullScreen, kNone},
    // Keys whose text event brings them, and keys of no PC meaning here.
    {"a", SDLK_a, KMOD_NONE, Kind::None, kNone},
    {"Shift+a", SDLK_a, KMOD_LSHIFT, Kind::None, kNone},
    {"+", SDLK_PLUS, KMOD_NONE, Kind::None, kNone},
    {"-", SDLK_MINUS, KMOD_NONE, Kind::None, kNone},
    {"keypad +", SDLK_KP_PLUS, KMOD_NONE, Kind::None, kNone},
    {"keypad -", SDLK_KP_MINUS, KMOD_NUM, Kind::None, kNone},
    {"AltGr+q (types @ on some layouts)", SDLK_q, KMOD_RALT, Kind::None, kNone},
    {"Ctrl+AltGr+q", SDLK_q, KMOD_LCTRL | KMOD_RALT, Kind::None, kNone},
    {"Ctrl+Up (enhanced keyboard)", SDLK_UP, KMOD_LCTRL, Kind::PcKey, {0, 0x8D}},
    {"Alt+Left", SDLK_LEFT, KMOD_LALT, Kind::None, kNone},
    {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, Kind::None, kNone},
    {"F12", SDLK_F12, KMOD_NONE, Kind::None, kNone},
};

TEST(WindowKeys, KeyPressesGiveThePcKeys) {
    for (const KeyDownCase& c : kKeyDownCases) {
        // All rows run inside one test, so the label is what tells which row a failure belongs to.
        SCOPED_TRACE(c.name);
        WindowKeyPress press = TranslateKeyDown(c.keycode, c.mod);
        EXPECT_EQ(press.kind, c.kind);
        // The key has a meaning only for this kind; for the others only the kind is checked.
        if (c.kind == Kind::PcKey) {
            EXPECT_EQ(press.key.character, c.key.character);
            EXPECT_EQ(press.key.scanCode, c.key.scanCode);
        }
    }
}

// Takes the keys out from the front until none are left, so the result has the order in which the
// program would read them. The caller's queue is empty afterwards.
std::vector<Key> Drain(KeyQueue& keys) {
    std::vector<Key> out;
    while (!keys.empty()) {
        out.push_back(keys.pop());
    }
    return out;
}

// One string as a text event delivers it, in UTF-8, and the keys it must give in order. An empty
// list means that the text gives no key at all.
struct TextCase {
    std::string text;
    std::vector<Key> keys;
};

// Text doesn't say which key typed it, so the scan code has to be found from the character: a and
// A both expect 0x1E, and a minus expects 0x0C even if it came from the keypad. In the case of x
// followed by a three-byte character, four bytes go in and only {'x', 0x2D} comes out.
TEST(WindowKeys, TypedTextGivesItsPrintableCharacters) {
    const TextCase cases[] = {
        {"+", {{'+', 0x0D}}},
        {"-", {{'-', 0x0C}}},
        {"a", {{'a', 0x1E}}},
        {"A", {{'A', 0x1E}}},
        {" ", {{' ', 0x39}}},
        {"~", {{'~', 0x29}}},
        {"?", {{'?', 0x35}}},
        {"1", {{'1', 0x02}}},
        {"0", {{'0', 0x0B}}},
        // Several characters at once (an input method) give several keys.
        {"ab", {{'a', 0x1E}, {'b', 0x30}}},
        // Not ASCII: no key, and none of its bytes pass as a key.
        {"\xC3\xA7", {}},
        {"x\xE2\x82\xAC", {{'x', 0x2D}}},
        // Control characters come from the key press, never the text.
        {"\r\t\x1B\x7F", {}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new queue for each case, so that keys left by one can't be counted in the next.
        KeyQueue keys;
        platform::PushTextKeys(c.text, keys);
        std::vector<Key> got = Drain(keys);
        // The sizes must agree before the loop below indexes both lists. ASSERT_EQ leaves the
        // whole test on a mismatch, so the cases after it don't run.
        ASSERT_EQ(got.size(), c.keys.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].character, c.keys[i].character);
            EXPECT_EQ(got[i].scanCode, c.keys[i].scanCode);
        }
    }
}

} // namespace
