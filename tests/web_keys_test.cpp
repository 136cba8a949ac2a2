// The web page's key table: browser keydown events (code, key, modifiers) as
// PC keys, and which of them the browser must leave alone.
#include "web/web_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using platform::Key;
using platform::kWebAlt;
using platform::kWebCtrl;
using platform::kWebMeta;
using platform::kWebShift;
using platform::TranslateWebKey;
using platform::WebKeyPress;

// Checks the translation of browser key presses into PC keys, one table row at a time. A row holds
// the arguments for TranslateWebKey and the result expected back. GoogleTest runs the one test
// body once for each row, under a name that CaseName makes from the row's label. The rows share no
// state, so a new case needs only a new row, as long as its name stays unique.
struct WebKeyCase {
    const char* name;
    // The key's place on the keyboard, whatever the layout: an AZERTY keyboard's a arrives as KeyQ
    // and must give scan code 0x10.
    const char* code;
    // What the press produces under the layout and locks. Numpad4 with ArrowLeft must give {0,
    // 0x4B}, but with 4 it must give {'4', 0x4B}.
    const char* key;
    // Flags that combine with a bitwise or, as in kWebCtrl | kWebShift.
    unsigned modifiers;
    // False when the PC gets no key; pcKey is then not compared.
    bool gives;
    Key pcKey;
    // Independent of gives: F5 reaches the PC as {0, 0x3F}, yet the browser still acts on it.
    bool prevented;
};

// Fills pcKey where no key is expected. It can't be mistaken for an extended key, which also has
// character 0 but a scan code other than 0.
constexpr Key kNone{0, 0};

// Ctrl with a letter gives the letter's number in the alphabet: r is the 18th, so Ctrl+R expects
// character 18 with the scan code of R, 0x13.
const WebKeyCase kCases[] = {
    // The viewer's keys: given, and the browser does not scroll or go back.
    {"Right", "ArrowRight", "ArrowRight", 0, true, {0, 0x4D}, true},
    {"Left", "ArrowLeft", "ArrowLeft", 0, true, {0, 0x4B}, true},
    {"Up", "ArrowUp", "ArrowUp", 0, true, {0, 0x48}, true},
    {"Down", "ArrowDown", "ArrowDown", 0, true, {0, 0x50}, true},
    {"Home", "Home", "Home", 0, true, {0, 0x47}, true},
    {"PageUp", "PageUp", "PageUp", 0, true, {0, 0x49}, true},
    {"PageDown", "PageDown", "PageDown", 0, true, {0, 0x51}, true},
    {"Ctrl+Left", "ArrowLeft", "ArrowLeft", kWebCtrl, true, {0, 0x73}, true},
    {"Ctrl+Right", "ArrowRight", "ArrowRight", kWebCtrl, true, {0, 0x74}, true},
    {"Esc", "Escape", "Escape", 0, true, {27, 0x01}, true},
    {"Space", "Space", " ", 0, true, {' ', 0x39}, true},
    {"Backspace", "Backspace", "Backspace", 0, true, {8, 0x0E}, true},
    {"minus", "Minus", "-", 0, true, {'-', 0x0C}, true},
    {"Shift+Equal types plus", "Equal", "+", kWebShift, true, {'+', 0x0D}, true},
    {"keypad plus", "NumpadAdd", "+", 0, true, {'+', 0x4E}, true},
    {"keypad minus", "NumpadSubtract", "-", 0, true, {'-', 0x4A}, true},
    {"n", "KeyN", "n", 0, true, {'n', 0x31}, true},
    {"P", "KeyP", "P", kWebShift, true, {'P', 0x19}, true},
    {"backslash", "Backslash", "\\", 0, true, {'\\', 0x2B}, true},
    {"slash", "Slash", "/", 0, true, {'/', 0x35}, true},
    {"tilde", "Backquote", "~", kWebShift, true, {'~', 0x29}, true},
    // The character comes from the layout, the scan code from the key's place.
    {"a on an AZERTY keyboard", "KeyQ", "a", 0, true, {'a', 0x10}, true},
    {"plus of a layout with its own key for it", "BracketRight", "+", 0, true, {'+', 0x1B}, true},
    // The keypad moves while NumLock is off, and types digits while it is on.
    {"keypad 4, NumLock off", "Numpad4", "ArrowLeft", 0, true, {0, 0x4B}, true},
    {"keypad 4, NumLock on", "Numpad4", "4", 0, true, {'4', 0x4B}, true},
    {"keypad 7, NumLock off", "Numpad7", "Home", 0, true, {0, 0x47}, true},
    // Other PC keys, as the BIOS gives them.
    {"Enter", "Enter", "Enter", 0, true, {13, 0x1C}, true},
    {"Tab", "Tab", "Tab", 0, true, {9, 0x0F}, true},
    {"Shift+Tab", "Tab", "Tab", kWebShift, true, {0, 0x0F}, true},
    {"End", "End", "End", 0, true, {0, 0x4F}, true},
    {"Delete", "Delete", "Delete", 0, true, {0, 0x53}, true},
    {"Ctrl+Home", "Home", "Home", kWebCtrl, true, {0, 0x77}, true},
    {"Shift+F1", "F1", "F1", kWebShift, true, {0, 0x54}, false},
    {"Alt+F10", "F10", "F10", kWebAlt, true, {0, 0x71}, false},
    // Given to the PC, but the browser's own action stays.
    {"F5", "F5", "F5", 0, true, {0, 0x3F}, false},
    {"Ctrl+R", "KeyR", "r", kWebCtrl, true, {18, 0x13}, false},
    {"Ctrl+Shift+C", "KeyC", "C", kWebCtrl | kWebShift, true, {3, 0x2E}, false},
    {"Ctrl+PageDown", "PageDown", "PageDown", kWebCtrl, true, {0, 0x76}, false},
    {"Ctrl+Enter", "Enter", "Enter", kWebCtrl, true, {10, 0x1C}, false},
    // Nothing for the PC: the browser's and the system's keys.
    {"Alt+Left (back)", "ArrowLeft", "ArrowLeft", kWebAlt, false, kNone, false},
    {"Alt+f (menu)", "KeyF", "f", kWebAlt, false, kNone, false},
    {"Meta+Right", "ArrowRight", "ArrowRight", kWebMeta, false, kNone, false},
    {"Ctrl+Tab", "Tab", "Tab", kWebCtrl, false, kNone, false},
    {"Ctrl+1", "Digit1", "1", kWebCtrl, false, kNone, false},
    {"F11", "F11", "F11", 0, false, kNone, false},
    {"F12", "F12", "F12", 0, false, kNone, false},
    {"Shift alone", "ShiftLeft", "Shift", kWebShift, false, kNone, false},
    {"a dead key", "BracketLeft", "Dead", 0, false, kNone, false},
    {"a letter beyond ASCII", "Semicolon", "\xc3\xa7", 0, false, kNone, false},
    {"unidentified", "", "Unidentified", 0, false, kNone, false},
    {"nothing at all", "", "", 0, false, kNone, false},
};

class WebKeyTable : public ::testing::TestWithParam<WebKeyCase> {};

TEST_P(WebKeyTable, GivesThePcKeyAndGuardsTheBrowsersAction) {
    const WebKeyCase& c = GetParam();
    WebKeyPress press = TranslateWebKey(c.code, c.key, c.modifiers);
    EXPECT_EQ(press.gives, c.gives);
    // Without a key the contents of press.key are left unchecked, so the translator may leave
    // anything there.
    if (c.gives) {
        EXPECT_EQ(press.key.character, c.pcKey.character);
        EXPECT_EQ(press.key.scanCode, c.pcKey.scanCode);
    }
    // Checked for every row, because a key the PC doesn't get must also be left to the browser.
    EXPECT_EQ(press.preventBrowserAction, c.prevented);
}

// GoogleTest accepts only letters, digits and underscores in these names and refuses duplicates.
// Ctrl+Left becomes Ctrl_Left, so two labels that differ only in punctuation would collide.
std::string CaseName(const ::testing::TestParamInfo<WebKeyCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        // The cast keeps a negative char out of isalnum, where it would be undefined behaviour.
        name += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Keys, WebKeyTable, ::testing::ValuesIn(kCases), CaseName);

} // namespace
