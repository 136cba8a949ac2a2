// What the PC keyboard BIOS puts in its buffer for the keys that type no
// printable character, alone and with Shift, Ctrl or Alt. Every display
// turns its own key names into these.
#pragma once

#include "emulated_pc/keyboard.h"

namespace platform {

// An extended key gives character 0 and a scan code that differs alone,
// with Shift, with Ctrl and with Alt (0: that combination gives no key).
struct ExtendedKeyCodes {
    byte plain, shifted, ctrl, alt;
};

constexpr ExtendedKeyCodes kHomeKey{0x47, 0x47, 0x77, 0};
constexpr ExtendedKeyCodes kUpKey{0x48, 0x48, 0x8D, 0};
constexpr ExtendedKeyCodes kPageUpKey{0x49, 0x49, 0x84, 0};
constexpr ExtendedKeyCodes kLeftKey{0x4B, 0x4B, 0x73, 0};
constexpr ExtendedKeyCodes kRightKey{0x4D, 0x4D, 0x74, 0};
constexpr ExtendedKeyCodes kEndKey{0x4F, 0x4F, 0x75, 0};
constexpr ExtendedKeyCodes kDownKey{0x50, 0x50, 0x91, 0};
constexpr ExtendedKeyCodes kPageDownKey{0x51, 0x51, 0x76, 0};
constexpr ExtendedKeyCodes kInsertKey{0x52, 0x52, 0x92, 0};
constexpr ExtendedKeyCodes kDeleteKey{0x53, 0x53, 0x93, 0};

// F1 to F10 are 3Bh to 44h (Shift 54h to 5Dh, Ctrl 5Eh to 67h, Alt 68h to
// 71h); F11 and F12 came later with keys of their own.
constexpr ExtendedKeyCodes FunctionKey(int n) {
    if (n == 11) {
        return ExtendedKeyCodes{0x85, 0x87, 0x89, 0x8B};
    }
    if (n == 12) {
        return ExtendedKeyCodes{0x86, 0x88, 0x8A, 0x8C};
    }
    return ExtendedKeyCodes{static_cast<byte>(0x3A + n), static_cast<byte>(0x53 + n),
                            static_cast<byte>(0x5D + n), static_cast<byte>(0x67 + n)};
}

// Keys that give a control character: alone (or with Shift) and with Ctrl.
struct ControlKeyCodes {
    Key plain, shifted, ctrl;
};

constexpr ControlKeyCodes kEscapeKey{{27, 0x01}, {27, 0x01}, {27, 0x01}};
constexpr ControlKeyCodes kEnterKey{{13, 0x1C}, {13, 0x1C}, {10, 0x1C}};
constexpr ControlKeyCodes kBackspaceKey{{8, 0x0E}, {8, 0x0E}, {127, 0x0E}};
constexpr ControlKeyCodes kTabKey{{9, 0x0F}, {0, 0x0F}, {0, 0}}; // Ctrl+Tab gives nothing

} // namespace platform
