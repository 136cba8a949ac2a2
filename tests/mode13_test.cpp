// Mode 13h on the emulated PC: mode switches, the off-screen frame and the
// direct-drawing path, PutPixel's bounds, the copy at the retrace.
#include "emulated_pc.h"

#include "mode13/mode13.h"

#include <chrono>
#include <cstring>

namespace {

using Mode13 = EmulatedPc;

bool AllBytes(const byte* p, std::size_t n, byte v) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != v) {
            return false;
        }
    }
    return true;
}

TEST_F(Mode13, InitEntersModeThirteenWithAClearedOffScreenFrame) {
    EXPECT_TRUE(InitMode13());
    EXPECT_EQ(oldVideoMode, 3);
    EXPECT_EQ(BiosMode(), 0x13);
    EXPECT_TRUE(usingDoubleBuffer);
    ASSERT_NE(pDoubleBuffer, nullptr);
    EXPECT_NE(pDoubleBuffer, pVideoMemory);
    EXPECT_TRUE(AllBytes(pDoubleBuffer, 64000, 0));
    EXPECT_EQ(platform::BlocksInUse(), 1);
    RestoreOldVideoMode();
    EXPECT_EQ(BiosMode(), 3);
    EXPECT_EQ(platform::BlocksInUse(), 0);
    EXPECT_FALSE(display->isOpen());
}

TEST_F(Mode13, ClearScreenAndPutPixelBounds) {
    InitMode13();
    ClearScreen(5);
    EXPECT_TRUE(AllBytes(pDoubleBuffer, 64000, 5));
    PutPixel(319, 199, 9);
    EXPECT_EQ(pDoubleBuffer[63999], 9);
    PutPixel(0, 0, 8);
    EXPECT_EQ(pDoubleBuffer[0], 8);
    // Off the screen, and negative values passed in as unsigned: nothing.
    PutPixel(320, 0, 1);
    PutPixel(0, 200, 1);
    PutPixel(static_cast<std::uint16_t>(-1), 5, 1);
    PutPixel(5, static_cast<std::uint16_t>(-1), 1);
    pDoubleBuffer[0] = 5;
    pDoubleBuffer[63999] = 5;
    EXPECT_TRUE(AllBytes(pDoubleBuffer, 64000, 5));
    RestoreOldVideoMode();
}

TEST_F(Mode13, SwapBufferCopiesAtTheStartOfARetrace) {
    InitMode13();
    std::memset(pDoubleBuffer, 7, 64000);
    EXPECT_TRUE(AllBytes(Video(), 64000, 0));
    auto before = platform::Now();
    SwapBuffer();
    EXPECT_TRUE(AllBytes(Video(), 64000, 7));
    EXPECT_TRUE(platform::InRetrace());
    EXPECT_GT(platform::Now(), before);
    EXPECT_LE(platform::Now() - before, std::chrono::nanoseconds(1'000'000'000 / 70));
    // A retrace under way when called is let pass: a second copy right
    // after the first waits one whole frame.
    before = platform::Now();
    SwapBuffer();
    EXPECT_EQ(platform::Now() - before, std::chrono::nanoseconds(1'000'000'000 / 70));
    RestoreOldVideoMode();
}

TEST_F(Mode13, WithoutMemoryDrawingGoesStraightToVideoMemory) {
    platform::FailAllocation(0);
    EXPECT_FALSE(InitMode13());
    EXPECT_FALSE(usingDoubleBuffer);
    EXPECT_EQ(pDoubleBuffer, pVideoMemory);
    ClearScreen(3); // blanks the visible screen at once
    EXPECT_TRUE(AllBytes(Video(), 64000, 3));
    PutPixel(1, 0, 4);
    EXPECT_EQ(Video()[1], 4);
    auto before = platform::Now();
    SwapBuffer(); // neither waits nor copies
    EXPECT_EQ(platform::Now(), before);
    RestoreOldVideoMode();
    EXPECT_EQ(BiosMode(), 3);
    EXPECT_EQ(platform::BlocksInUse(), 0); // video memory is not released
}

TEST_F(Mode13, RestoreReturnsToTheModeFoundAtStart) {
    pc::REGS r{};
    r.x.ax = 0x0001; // 40 x 25 text
    pc::int86(0x10, &r, &r);
    InitMode13();
    EXPECT_EQ(oldVideoMode, 1);
    RestoreOldVideoMode();
    EXPECT_EQ(BiosMode(), 1);
}

TEST_F(Mode13, NoVgaWithoutADisplay) {
    EXPECT_TRUE(DetectVGA());
    platform::InstallDisplay(nullptr);
    EXPECT_FALSE(DetectVGA());
}

} // namespace
