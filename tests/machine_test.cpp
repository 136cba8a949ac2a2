// The emulated PC itself: BIOS video service, DAC ports, retrace, keyboard
// buffer, memory, console.
#include "emulated_pc.h"

#include "emulated_pc/console.h"
#include "emulated_pc/keyboard.h"

#include <chrono>
#include <cstring>

using namespace std::chrono_literals;

namespace {

using Machine = EmulatedPc;

TEST_F(Machine, BiosReadsTextModeUntilModeThirteenIsSet) {
    EXPECT_EQ(BiosMode(), 3);
    SetMode(0x13);
    EXPECT_EQ(BiosMode(), 0x13);
    EXPECT_TRUE(display->isOpen());
    SetMode(3);
    EXPECT_EQ(BiosMode(), 3);
    EXPECT_FALSE(display->isOpen());
    EXPECT_EQ(display->timesClosed(), 1);
}

TEST_F(Machine, ModeSetClearsVideoMemory) {
    platform::videoMemory[1234] = 9;
    SetMode(0x13);
    EXPECT_EQ(Video()[1234], 0);
}

TEST_F(Machine, RegistersShareStorageAsOnThe8086) {
    pc::REGS r{};
    r.x.ax = 0x1234;
    EXPECT_EQ(r.h.al, 0x34);
    EXPECT_EQ(r.h.ah, 0x12);
}

TEST_F(Machine, DacIndexMovesOnAfterEveryThirdByteAndKeepsSixBits) {
    pc::outportb(0x3C8, 10);
    for (int v : {1, 2, 3, 0xFF, 0x40, 0x3F}) {
        pc::outportb(0x3C9, static_cast<byte>(v));
    }
    EXPECT_EQ(DacColour(10), (std::array<byte, 3>{1, 2, 3}));
    EXPECT_EQ(DacColour(11), (std::array<byte, 3>{0x3F, 0x00, 0x3F}));
    EXPECT_EQ(pc::inportb(0x3C8), 12);
    // Reading on past one colour continues with the next.
    pc::outportb(0x3C7, 10);
    for (int i = 0; i < 3; ++i) {
        pc::inportb(0x3C9);
    }
    EXPECT_EQ(pc::inportb(0x3C9), 0x3F);
    EXPECT_EQ(pc::inportb(0x3C7), 0x03); // in read mode
}

TEST_F(Machine, SixBitValuesExpandToEightBits) {
    for (int v = 0; v < 64; ++v) {
        int expected = (v * 255 + 31) / 63;
        EXPECT_EQ(platform::Expand6To8(static_cast<byte>(v)), expected) << v;
    }
    EXPECT_EQ(platform::Expand6To8(0), 0);
    EXPECT_EQ(platform::Expand6To8(63), 255);
    EXPECT_EQ(platform::Expand6To8(32), 130);
}

TEST_F(Machine, PixelMaskApplies) {
    pc::outportb(0x3C8, 2);
    pc::outportb(0x3C9, 63);
    pc::outportb(0x3C9, 0);
    pc::outportb(0x3C9, 0);
    pc::outportb(0x3C6, 0x02);
    EXPECT_EQ(platform::ShownColour(0xFF), 0xFF0000u); // 0xFF & 0x02 = 2
    EXPECT_EQ(platform::ShownColour(0x01), 0x000000u);
}

TEST_F(Machine, RetraceWaitEndsAtTheNextRetraceStart) {
    // Poll as a PC program does: let a retrace under way pass, then wait
    // for the next to begin. Each such wait lasts at most one 70 Hz frame.
    auto waitRetrace = [] {
        while ((pc::inportb(0x3DA) & 8) != 0) {
        }
        while ((pc::inportb(0x3DA) & 8) == 0) {
        }
    };
    const auto frame = std::chrono::nanoseconds(1'000'000'000 / 70);
    waitRetrace();
    auto first = platform::Now();
    EXPECT_LE(first.time_since_epoch(), frame);
    for (int i = 0; i < 5; ++i) {
        waitRetrace();
        EXPECT_EQ(platform::Now() - first, frame * (i + 1));
        EXPECT_TRUE(platform::InRetrace());
    }
}

TEST_F(Machine, RetraceBitAgreesWithTheClock) {
    // Polling may move time on to the next edge, but what a read reports
    // is always the state of the beam at the time it returns.
    for (int i = 0; i < 200; ++i) {
        platform::SleepUntil(platform::Now() + std::chrono::microseconds(300 * (i % 7)));
        bool retrace = (pc::inportb(0x3DA) & 8) != 0;
        EXPECT_EQ(retrace, platform::InRetrace()) << i;
    }
}

TEST_F(Machine, KeyboardBufferHoldsFifteenKeys) {
    platform::KeyQueue& keys = platform::Keyboard();
    for (int i = 0; i < 20; ++i) {
        keys.push(platform::Key{static_cast<byte>('a' + i), 0});
    }
    EXPECT_EQ(keys.size(), 15);
    EXPECT_EQ(pc::getch(), 'a');
    EXPECT_EQ(keys.size(), 14);
}

TEST_F(Machine, ExtendedKeyComesOutAsZeroThenScanCode) {
    PowerOn({platform::ExtendedKey(0x4D), platform::CharacterKey('x')});
    SetMode(0x13);
    EXPECT_EQ(pc::getch(), 0);
    EXPECT_EQ(pc::getch(), 0x4D);
    EXPECT_EQ(pc::getch(), 'x');
}

TEST_F(Machine, QuitRequestBecomesEsc) {
    SetMode(0x13);
    platform::RequestQuit();
    EXPECT_NE(pc::kbhit(), 0);
    EXPECT_EQ(pc::getch(), 27);
}

TEST_F(Machine, DelayWaitsOnTheClock) {
    auto start = platform::Now();
    pc::delay(100);
    EXPECT_EQ(platform::Now() - start, 100ms);
    EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>{100});
}

// A host whose thread must not block (the browser page) sleeps its own way:
// the real clock's waits, the retrace's included, all go through it.
std::vector<platform::TimePoint> hostSleeps;
void RecordHostSleep(platform::TimePoint deadline) {
    hostSleeps.push_back(deadline);
}

TEST_F(Machine, RealClockSleepsTheHostsWayWhenGivenOne) {
    platform::UseClock(platform::ClockKind::Real);
    platform::UseRealSleep(RecordHostSleep);
    hostSleeps.clear();
    auto deadline = platform::Now() + 1h;
    platform::SleepUntil(deadline); // returns at once: the host's sleep only records
    platform::UseRealSleep(nullptr);
    platform::UseClock(platform::ClockKind::Virtual);
    ASSERT_EQ(hostSleeps.size(), 1u);
    EXPECT_EQ(hostSleeps[0], deadline);
}

TEST_F(Machine, ScreenIsShownOnlyWhenSomethingChanged) {
    SetMode(0x13);
    pc::delay(1);
    std::size_t shown = display->shown().size();
    EXPECT_GE(shown, 1u);
    pc::delay(1);
    EXPECT_EQ(display->shown().size(), shown);
    platform::videoMemory[0] = 15;
    pc::delay(1);
    ASSERT_EQ(display->shown().size(), shown + 1);
    EXPECT_EQ(display->shown().back().screen.rgb[0], 0xFFFFFFu); // BIOS colour 15
    pc::outportb(0x3C8, 15);
    for (int i = 0; i < 3; ++i) {
        pc::outportb(0x3C9, 0);
    }
    pc::delay(1);
    ASSERT_EQ(display->shown().size(), shown + 2);
    EXPECT_EQ(display->shown().back().screen.rgb[0], 0u);
}

TEST_F(Machine, MemoryRefusesNonPositiveSizesAndCanBeMadeToFail) {
    EXPECT_EQ(pc::farmalloc(0), nullptr);
    EXPECT_EQ(pc::farmalloc(-5), nullptr);
    platform::FailAllocation(1);
    void* first = pc::farmalloc(10);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(pc::farmalloc(10), nullptr);
    void* third = pc::farmalloc(10);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(platform::BlocksInUse(), 2);
    pc::farfree(first);
    pc::farfree(third);
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

TEST_F(Machine, ConsoleDrawsTextAtTheCursorInGraphicsMode) {
    SetMode(0x13);
    // A white colour and a black one in the table: ink and paper.
    pc::gotoxy(3, 25);
    pc::printf("(%d, %d)", 5, 10);
    std::array<std::array<char, 40>, 25> text{};
    platform::VisibleText(text);
    EXPECT_EQ(std::string(text[24].data() + 2, 7), "(5, 10)");
    EXPECT_EQ(text[24][1], '\0');
    platform::TextColours colours = platform::ChooseTextColours();
    EXPECT_EQ(colours.ink, 15);  // white among the BIOS colours
    EXPECT_EQ(colours.paper, 0); // black
    // The cell of "(" at column 3 covers pixels x 16..23, y 192..199: all
    // ink or paper, some of each.
    int ink = 0;
    for (int y = 192; y < 200; ++y) {
        for (int x = 16; x < 24; ++x) {
            byte p = Video()[y * 320 + x];
            EXPECT_TRUE(p == colours.ink || p == colours.paper);
            ink += p == colours.ink;
        }
    }
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, 64);
    // Covering the cell with a picture takes the text off the record.
    std::memset(platform::videoMemory + 192 * 320, 7, 8 * 320);
    platform::VisibleText(text);
    EXPECT_EQ(text[24][2], '\0');
}

TEST_F(Machine, TextColoursFollowThePalette) {
    SetMode(0x13);
    pc::outportb(0x3C8, 0);
    for (int c = 0; c < 256; ++c) { // a ramp upwards but for 200, the brightest
        auto v = static_cast<byte>(c == 200 ? 63 : c / 5 + 1);
        for (int k = 0; k < 3; ++k) {
            pc::outportb(0x3C9, v);
        }
    }
    platform::TextColours colours = platform::ChooseTextColours();
    EXPECT_EQ(colours.ink, 200);
    EXPECT_EQ(colours.paper, 0);
}

} // namespace
