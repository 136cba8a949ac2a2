// Key codes from the emulated keyboard.
#include "emulated_pc.h"

#include "readkey/readkey.h"

namespace {

using Keys = EmulatedPc;
using platform::CharacterKey;
using platform::ExtendedKey;

TEST_F(Keys, OrdinaryAndExtendedKeysGiveOneCodeEach) {
    PowerOn({CharacterKey('a'), platform::kEscKey, ExtendedKey(0x4D), CharacterKey('+'),
             ExtendedKey(0x73), ExtendedKey(0x74), CharacterKey('-')});
    SetMode(0x13);
    // Extended keys carry character 0, so their codes must come from the scan code, while Esc
    // gives 27 and its scan code 1 must not turn up as a second key.
    const std::int16_t expected[] = {97, 27, kKeyRight, 43, kKeyCtrlLeft, kKeyCtrlRight, 45};
    for (std::int16_t code : expected) {
        EXPECT_EQ(ReadKeyWait(), code); // the scan code is not left behind
    }
}

TEST_F(Keys, ReadKeyDoesNotWait) {
    SetMode(0x13);
    // Waiting would move the clock, so an unchanged time shows that ReadKey returned at once.
    auto before = platform::Now();
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(platform::Now(), before);
    platform::Keyboard().push(ExtendedKey(0x51));
    EXPECT_EQ(ReadKey(), kKeyPageDown);
    EXPECT_EQ(ReadKey(), 0);
}

} // namespace
