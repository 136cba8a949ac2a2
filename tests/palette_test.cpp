// The colour table after SetPalette, BlackOut and each fade step, read back
// through the DAC ports; the delays of the fades.
#include "in_mode13.h"

#include "mode13/mode13.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Adds to the fixture a palette whose expected DAC values follow from the index alone, so the
// tests can compute them instead of keeping a table.
class Palette : public InMode13 {
  protected:
    // All 256 entries are filled whatever `count` is, so colours loaded past the count would show
    // up as something other than black.
    static TPalette Make(int count, TColor first = {255, 255, 255}) {
        TPalette pal{};
        pal.count = static_cast<std::int16_t>(count);
        for (int i = 0; i < 256; ++i) {
            pal.entries[i] = TColor{static_cast<byte>(i), static_cast<byte>(255 - i), 31};
        }
        // Set after the loop, which would otherwise overwrite it with (0, 255, 31).
        pal.entries[0] = first;
        return pal;
    }
};

TEST_F(Palette, SetPaletteLoadsSixBitsAndTheMask) {
    TPalette pal = Make(256);
    SetPalette(&pal);
    EXPECT_EQ(DacColour(0), (std::array<byte, 3>{63, 63, 63}));
    // Entry 200 is (200, 55, 31); each component loses its two low bits, giving 50, 13 and 7.
    EXPECT_EQ(DacColour(200), (std::array<byte, 3>{50, 13, 7}));
    EXPECT_EQ(PixelMask(), 0xFF);
}

TEST_F(Palette, CountSetsTheMaskAndHowManyColoursLoad) {
    struct Case {
        int count;
        byte mask;
    };
    // The mask is count - 1 cut to a byte: 3 gives 0x02, 256 gives 0xFF, and 0 wraps round to 0xFF
    // while no colour loads.
    for (Case c : {Case{0, 0xFF}, Case{3, 0x02}, Case{16, 0x0F}, Case{256, 0xFF}}) {
        SCOPED_TRACE(c.count);
        // Gives the black table that entries from `count` up are compared with.
        BlackOut();
        TPalette pal = Make(c.count);
        SetPalette(&pal);
        EXPECT_EQ(PixelMask(), c.mask);
        for (int i = 0; i < 256; ++i) {
            std::array<byte, 3> expected{0, 0, 0};
            if (i < c.count) {
                const TColor& e = pal.entries[i];
                expected = {static_cast<byte>(e.red >> 2), static_cast<byte>(e.green >> 2),
                            static_cast<byte>(e.blue >> 2)};
            }
            ASSERT_EQ(DacColour(i), expected) << i;
        }
    }
}

TEST_F(Palette, BlackOutBlackensAllColoursAndOpensTheMask) {
    // Sixteen colours leave the mask at 0x0F, so the 0xFF read below must come from BlackOut.
    TPalette pal = Make(16);
    SetPalette(&pal);
    BlackOut();
    EXPECT_EQ(PixelMask(), 0xFF);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(DacColour(i), (std::array<byte, 3>{0, 0, 0})) << i;
    }
}

// The fades step by step: each step loads the table, then waits 100 ms, and
// the emulated PC shows the screen as the wait begins. Colour 0 is white in
// the file; another entry has components below 32 and stays black.
TEST_F(Palette, FadesStepThroughEightLevels) {
    TPalette pal = Make(256);
    // Each component shifted right by 5 is 0, so no step can light this colour.
    pal.entries[1] = TColor{31, 20, 0};
    // The first two pixels show colours 0 and 1, which lets rgb[0] and rgb[1] stand for those
    // entries.
    platform::videoMemory[0] = 0;
    platform::videoMemory[1] = 1;

    // One channel is enough, since colour 0 is a grey at each step.
    auto level = [](const platform::ShownScreen& s) { return s.screen.rgb[0] & 0xFF; };
    auto run = [&](void (*fade)(const TPalette*)) {
        // Screens and delays pile up over the whole test, so each fade is measured from the counts
        // found before it.
        std::size_t first = display->shown().size();
        auto start = platform::Now();
        auto delaysBefore = platform::DelaysCalled().size();
        fade(&pal);
        std::vector<unsigned> delays(platform::DelaysCalled().begin() +
                                         static_cast<std::ptrdiff_t>(delaysBefore),
                                     platform::DelaysCalled().end());
        std::vector<std::uint32_t> levels;
        for (std::size_t i = first; i < display->shown().size(); ++i) {
            levels.push_back(level(display->shown()[i]));
            EXPECT_EQ(display->shown()[i].screen.rgb[1], 0u);
        }
        return std::tuple{levels, delays, platform::Now() - start};
    };

    BlackOut();
    // Steps run from i = 1 to 31. White has level 255 >> 5 = 7, so the last step loads 7 * 31 =
    // 217, and 217 >> 2 = 54.
    auto [in, inDelays, inTime] = run(FadeIn);
    EXPECT_EQ(inDelays, std::vector<unsigned>(31, 100));
    EXPECT_EQ(inTime, 3100ms);
    EXPECT_EQ(DacColour(0), (std::array<byte, 3>{54, 54, 54}));
    EXPECT_EQ(PixelMask(), 0xFF);
    // One screen a step: step i shows ((7 * i) & 0xFF) >> 2 expanded.
    ASSERT_EQ(in.size(), 31u);
    EXPECT_EQ(in[0], platform::Expand6To8(1));
    // Index 3 is step i = 4: 7 * 4 = 28, and 28 >> 2 = 7.
    EXPECT_EQ(in[3], platform::Expand6To8(7));
    EXPECT_EQ(in[30], platform::Expand6To8(54));

    // Counts down from i = 32 to 1, one step more than FadeIn: it starts at 7 * 32 = 224, shifted
    // to 56, and ends at 7 >> 2 = 1, not at 0.
    auto [out, outDelays, outTime] = run(FadeOut);
    EXPECT_EQ(outDelays, std::vector<unsigned>(32, 100));
    EXPECT_EQ(outTime, 3200ms);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], platform::Expand6To8(56));
    EXPECT_EQ(out[31], platform::Expand6To8(1));
    EXPECT_EQ(DacColour(0), (std::array<byte, 3>{1, 1, 1}));
}

TEST_F(Palette, FadeConversionOfEveryComponentAtEveryStep) {
    TPalette pal{};
    pal.count = 256;
    for (int i = 0; i < 256; ++i) {
        pal.entries[i] = TColor{static_cast<byte>(i), static_cast<byte>(255 - i), 128};
    }
    // Run FadeOut and look at the table after the last step (i = 1), then
    // check FadeIn's last (i = 31).
    FadeOut(&pal);
    for (int v = 0; v < 256; ++v) {
        // At i = 1 this gives 0 for components below 128 and 1 from 128 up.
        ASSERT_EQ(DacColour(v)[0], ((v >> 5) * 1 & 0xFF) >> 2) << v;
    }
    FadeIn(&pal);
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(DacColour(v)[0], ((v >> 5) * 31 & 0xFF) >> 2) << v;
        ASSERT_EQ(DacColour(v)[1], (((255 - v) >> 5) * 31 & 0xFF) >> 2) << v;
        ASSERT_EQ(DacColour(v)[2], ((128 >> 5) * 31 & 0xFF) >> 2) << v;
    }
}

TEST_F(Palette, EmptyPaletteStillTakesEveryStep) {
    TPalette pal = Make(0);
    BlackOut();
    // BlackOut has left the mask at 0xFF, so another value is written to show that the fade sets
    // it.
    pc::outportb(0x3C6, 0x12);
    auto start = platform::Now();
    FadeIn(&pal);
    EXPECT_EQ(platform::Now() - start, 3100ms);
    EXPECT_EQ(PixelMask(), 0xFF); // 0 - 1 written as a byte
    EXPECT_EQ(DacColour(0), (std::array<byte, 3>{0, 0, 0}));
    FadeOut(&pal);
    // `start` is not taken again: 3100 ms of FadeIn plus 3200 ms of FadeOut.
    EXPECT_EQ(platform::Now() - start, 6300ms);
}

} // namespace
