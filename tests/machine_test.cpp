// The emulated PC itself: BIOS video service, DAC ports, retrace, keyboard
// buffer, memory, console.
#include "emulated_pc.h"

#include "emulated_pc/console.h"
#include "emulated_pc/keyboard.h"

#include "emulated_pc/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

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
    std::vector<std::string> text;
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

// Standard error, with the host's fd 2 sent to a file for the test.
class StandardErrorToFile {
  public:
    StandardErrorToFile() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorToFile() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    std::string text() const {
        std::fflush(stderr);
        std::string all;
        char buffer[256];
        std::rewind(file_);
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
            all.append(buffer, n);
        }
        return all;
    }

  private:
    std::FILE* file_;
    int saved_;
};

TEST_F(Machine, StandardErrorWaitsWhileTheDisplayCoversIt) {
    StandardErrorToFile errors;
    pc::eprintf("%s: %d\n", "before", 1);
    EXPECT_EQ(errors.text(), "before: 1\n");
    display->coverStandardError();
    SetMode(0x13);
    pc::eprintf("during\n");
    EXPECT_EQ(errors.text(), "before: 1\n");
    // Long lines are not cut as the console's are.
    std::string longName(3000, 'x');
    pc::eprintf("%s\n", longName.c_str());
    SetMode(3);
    EXPECT_EQ(errors.text(), "before: 1\nduring\n" + longName + "\n");
    // A display that does not cover it (a window): at once.
    PowerOn({});
    SetMode(0x13);
    pc::eprintf("now\n");
    EXPECT_EQ(errors.text(), "before: 1\nduring\n" + longName + "\nnow\n");
}

TEST_F(Machine, TheTitleReachesTheDisplayCleanedOfControlCharacters) {
    pc::settitle("wall03.pcx (3/71)");
    EXPECT_EQ(display->title(), "wall03.pcx (3/71)");
    EXPECT_EQ(platform::ProgramTitle(), "wall03.pcx (3/71)");
    const std::pair<const char*, const char*> cases[] = {
        {"caf\xc3\xa9.pcx", "caf\xc3\xa9.pcx"},       // UTF-8 stays
        {"a\x1b]0;owned\x07.pcx", "a?]0;owned?.pcx"}, // escapes and bells do not
        {"tab\there\n", "tab?here?"},
        {"del\x7f", "del?"},
        {"c1\xc2\x9b", "c1??"},             // U+009B, a terminal's CSI
        {"latin1 \xe9t\xe9", "latin1 ?t?"}, // not UTF-8
        {"cut \xe2\x82", "cut ??"},         // a character cut short
        {"overlong \xc0\xaf", "overlong ??"},
        {"\xf0\x9f\x96\xbc.pcx", "\xf0\x9f\x96\xbc.pcx"},
    };
    for (auto [given, shown] : cases) {
        pc::settitle(given);
        EXPECT_EQ(display->title(), shown) << given;
    }
    // A display that comes later is told the title set before it.
    pc::settitle("later.pcx");
    auto next = std::make_unique<platform::RecordingDisplay>();
    platform::RecordingDisplay* later = next.get();
    platform::InstallDisplay(std::move(next));
    display = later;
    EXPECT_EQ(later->titles(), (std::vector<std::string>{"later.pcx"}));
}

TEST_F(Machine, FolderSearchFindsNamesWithoutRegardToCase) {
    namespace fs = std::filesystem;
    fs::path folder =
        fs::path(::testing::TempDir()) / ("vistelo-search-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub.pcx");
    for (const char* name : {"a.pcx", "B.PCX", "c.PcX", "d.txt", ".e.pcx", "f.pcx.old", "*.pcx"}) {
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        std::fputs("12345", f);
        std::fclose(f);
    }
    auto search = [&](const std::string& pattern, int attrib) {
        std::vector<std::string> found;
        pc::ffblk entry;
        for (int r = pc::findfirst((folder / pattern).c_str(), &entry, attrib); r == 0;
             r = pc::findnext(&entry)) {
            found.push_back(entry.ff_name);
            if ((entry.ff_attrib & pc::FA_DIREC) == 0) {
                EXPECT_EQ(entry.ff_fsize, 5);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(search("*.pcx", 0), (std::vector<std::string>{"*.pcx", "B.PCX", "a.pcx", "c.PcX"}));
    EXPECT_EQ(search("*.PCX", pc::FA_HIDDEN | pc::FA_DIREC),
              (std::vector<std::string>{"*.pcx", ".e.pcx", "B.PCX", "a.pcx", "c.PcX", "sub.pcx"}));
    EXPECT_EQ(search("?.txt", 0), (std::vector<std::string>{"d.txt"}));
    EXPECT_EQ(search("*.gif", 0), (std::vector<std::string>{}));
    pc::ffblk entry;
    EXPECT_EQ(pc::findfirst((folder / "nowhere" / "*.pcx").c_str(), &entry, 0), pc::kPathNotFound);
    EXPECT_EQ(pc::fileattrib(folder.c_str()) & pc::FA_DIREC, pc::FA_DIREC);
    EXPECT_EQ(pc::fileattrib((folder / "*.pcx").c_str()) & pc::FA_DIREC, 0); // the file itself
    EXPECT_EQ(pc::fileattrib((folder / "none").c_str()), -1);
    // A search left early gives its slot back; many in a row all work.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(pc::findfirst((folder / "*.pcx").c_str(), &entry, 0), 0);
        pc::findclose(&entry);
    }
    fs::remove_all(folder);
}

} // namespace
