// The viewer in the SVGA modes of the VESA BIOS, from key and mouse
// scripts on the emulated PC: the picture drawn at the mode's size at every
// factor, the limits and steps, `m` and --modo, the mouse, the status row.
#include "emulated_pc.h"

#include "emulated_pc/mouse.h"
#include "emulated_pc/vbe_card.h"
#include "memory_settings.h"
#include "mode13/mode13.h"
#include "pcx_bytes.h"
#include "viewer/showpcx.h"
#include "viewer/vistelo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::CharacterKey;
using platform::ExtendedKey;
using platform::kEscKey;
using platform::Key;
using platform::ScriptStep;
using testing_pcx::Bytes;

constexpr Key kRight = ExtendedKey(0x4D);
constexpr Key kLeft = ExtendedKey(0x4B);
constexpr Key kDown = ExtendedKey(0x50);
constexpr Key kM = CharacterKey('m');

// Pixel (x, y) of the test pictures, never 0, and the colour the palette
// gives it (8 bits a component: the DAC is 8 bits wide in the SVGA modes).
byte PixelAt(int x, int y) {
    return static_cast<byte>((x * 7 + y * 13) % 255 + 1);
}
std::uint32_t ColourOf(byte v) {
    return (std::uint32_t{v} << 16) | (std::uint32_t{static_cast<byte>(255 - v)} << 8) |
           std::uint32_t{static_cast<byte>(v / 2)};
}

std::string PictureFile(int width, int height) {
    int stride = width + (width & 1);
    Bytes pixels(static_cast<std::size_t>(stride) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * stride + x] = PixelAt(x, y);
        }
    }
    std::string name = "modes" + std::to_string(width) + "x" + std::to_string(height) + ".pcx";
    return testing_pcx::WriteTemp(
        name, testing_pcx::Concat({testing_pcx::Header(width, height, stride),
                                   testing_pcx::Encode(pixels), testing_pcx::Palette()}));
}

std::string Trimmed(const std::string& row) {
    std::string text;
    for (char c : row) {
        text += c == '\0' ? ' ' : c;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ViewerModes : public EmulatedPc {
  protected:
    // Runs the viewer with `args` before the picture on a display that can
    // show `width` x `height`, the steps then Esc.
    int Run(std::vector<std::string> args, std::vector<ScriptStep> steps, int width, int height,
            bool mouse = false) {
        steps.push_back(kEscKey);
        if (mouse) {
            PowerOnWithMouse(std::move(steps));
        } else {
            std::vector<Key> keys;
            for (const ScriptStep& s : steps) {
                keys.push_back(s.key);
            }
            PowerOn(std::move(keys));
        }
        display->setCapacity(width, height);
        if (keeping) {
            // What was kept stays for the next run, as a file would.
            auto memory = std::make_unique<platform::MemorySettings>(*keeping);
            settings = memory.get();
            display->keepSettingsAs(displayName);
            platform::InstallSettingsStore(std::move(memory));
        }
        std::vector<const char*> argv{"vistelo"};
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int code = VisteloMain(static_cast<std::int16_t>(argv.size()), argv.data());
        errors = ::testing::internal::GetCapturedStderr();
        output = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(display->ranOutOfKeys());
        if (keeping) {
            *keeping = *settings;
        }
        return code;
    }

    // The screens at full colour with their status row (the fades left
    // out), one for each redraw: repeats of the same row and size dropped.
    struct Redraw {
        platform::Screen screen;
        std::string status;
    };
    std::vector<Redraw> Redraws() const {
        std::vector<Redraw> redraws;
        bool echoSince = false;
        for (const platform::ShownScreen& s : display->shown()) {
            std::string status = Trimmed(s.screen.text.back());
            bool offsetOnly = !status.empty() && status[0] == '(' && status.back() == ')';
            bool same = !redraws.empty() && redraws.back().status == status &&
                        redraws.back().screen.width == s.screen.width &&
                        redraws.back().screen.height == s.screen.height && !echoSince;
            echoSince = echoSince || !offsetOnly;
            if (offsetOnly && !same) {
                redraws.push_back(Redraw{s.screen, status});
                echoSince = false;
            }
        }
        return redraws;
    }

    // The offsets of the status rows, in order, repeats dropped.
    std::vector<std::pair<int, int>> Offsets() const {
        std::vector<std::pair<int, int>> offsets;
        for (const Redraw& r : Redraws()) {
            int x = 0, y = 0;
            if (std::sscanf(r.status.c_str(), "(%d, %d)", &x, &y) == 2 &&
                (offsets.empty() || offsets.back() != std::pair{x, y})) {
                offsets.emplace_back(x, y);
            }
        }
        return offsets;
    }

    std::string output;
    std::string errors;
    // The choices kept between runs, when the test keeps them: the store
    // each run starts from and leaves, and the name of the run's display.
    std::unique_ptr<platform::MemorySettings> keeping;
    platform::MemorySettings* settings = nullptr;
    std::string displayName = "janela";
};

struct Size {
    int width, height, textRows;
};
constexpr Size kSizes[] = {{640, 480, 30}, {1024, 768, 48}};

std::string ModeArgument(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Whether screen row sy is the status row's (left out of the checks).
bool OnStatusRow(const platform::Screen& s, int sy) {
    const int rows = static_cast<int>(s.text.size());
    const int cell = s.height / rows;
    const int statusTop = (rows - 1) * cell;
    return sy >= statusTop && sy < statusTop + cell;
}

// Picture pixel (left + px, top + py) drawn at screen pixel (sx, sy) for
// every screen pixel, `of` mapping screen to picture positions; past the
// picture the screen is black.
template <class Of>
void ExpectDrawn(const platform::Screen& s, int pictureWidth, int pictureHeight, Of of) {
    int wrong = 0;
    for (int sy = 0; sy < s.height; ++sy) {
        if (OnStatusRow(s, sy)) {
            continue;
        }
        for (int sx = 0; sx < s.width; ++sx) {
            auto [px, py] = of(sx, sy);
            std::uint32_t expected =
                px < pictureWidth && py < pictureHeight ? ColourOf(PixelAt(px, py)) : 0u;
            std::uint32_t got = s.rgb[static_cast<std::size_t>(sy) * s.width + sx];
            if (got != expected && ++wrong < 5) {
                ADD_FAILURE() << "screen pixel (" << sx << ", " << sy << ") of " << s.width << ": "
                              << std::hex << got << " for " << expected << std::dec;
            }
        }
    }
}

double Distance(const double a[3], std::uint32_t rgb) {
    double d = 0;
    for (int c = 0; c < 3; ++c) {
        double v = double((rgb >> (16 - 8 * c)) & 0xFF) - a[c];
        d += v * v;
    }
    return std::sqrt(d);
}

// A plain box filter: screen pixel (sx, sy) shows the mean colour of the
// picture pixels from (x0, y0) to before (x1, y1) that `box` gives it, in
// the colour nearest to that mean among the picture's own and black. The
// colour map has cells 4 steps wide a component, its colours those of their
// middle: the colour shown may be further from the mean than the nearest by
// twice the furthest a mean lies from its cell's middle, 2.5 a component.
template <class Box> void ExpectAveraged(const platform::Screen& s, Box box) {
    int wrong = 0;
    std::vector<std::uint32_t> own{0};
    for (int v = 1; v < 256; ++v) {
        own.push_back(ColourOf(static_cast<byte>(v)));
    }
    for (int sy = 0; sy < s.height; ++sy) {
        if (OnStatusRow(s, sy)) {
            continue;
        }
        for (int sx = 0; sx < s.width; ++sx) {
            auto [x0, y0, x1, y1] = box(sx, sy);
            std::uint32_t got = s.rgb[static_cast<std::size_t>(sy) * s.width + sx];
            if (x1 <= x0 || y1 <= y0) {
                if (got != 0 && ++wrong < 5) {
                    ADD_FAILURE() << "screen pixel (" << sx << ", " << sy
                                  << ") past the picture: " << std::hex << got << std::dec;
                }
                continue;
            }
            double mean[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    std::uint32_t c = ColourOf(PixelAt(x, y));
                    mean[0] += c >> 16;
                    mean[1] += (c >> 8) & 0xFF;
                    mean[2] += c & 0xFF;
                }
            }
            for (double& m : mean) {
                m /= (x1 - x0) * (y1 - y0);
            }
            double best = 1e9;
            for (std::uint32_t c : own) {
                best = std::min(best, Distance(mean, c));
            }
            if (Distance(mean, got) > best + 2 * 2.5 * std::sqrt(3.0) && ++wrong < 5) {
                ADD_FAILURE() << "screen pixel (" << sx << ", " << sy << ") of " << s.width << ": "
                              << std::hex << got << std::dec << " is " << Distance(mean, got)
                              << " from the mean, the nearest " << best;
            }
        }
    }
}

TEST_F(ViewerModes, FadesInAndDrawsAtTheModesSizeAtEveryFactor) {
    std::string picture = PictureFile(1100, 900);
    for (const Size& size : kSizes) {
        // 1:1, shrunk by 2, then enlarged 3 times.
        std::vector<ScriptStep> keys{CharacterKey('-'), CharacterKey('+'), CharacterKey('+'),
                                     CharacterKey('+')};
        ASSERT_EQ(Run({"--modo", ModeArgument(size), picture}, keys, size.width, size.height), 0);
        EXPECT_EQ(errors, "");
        const auto& shown = display->shown();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().screen.width, size.width); // no frame of mode 13h shown
        EXPECT_EQ(shown.front().screen.rgb[0], 0u);        // it starts black
        EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>(63, 100)); // 31 in, 32 out
        std::vector<Redraw> redraws = Redraws();
        ASSERT_EQ(redraws.size(), 5u); // 1:1, shrunk, 1:1, enlarged twice and 3 times
        for (const Redraw& r : redraws) {
            ASSERT_EQ(r.screen.width, size.width);
            ASSERT_EQ(r.screen.height, size.height);
            ASSERT_EQ(static_cast<int>(r.screen.text.size()), size.textRows);
            EXPECT_EQ(r.status, "(0, 0)");
        }
        ExpectDrawn(redraws[0].screen, 1100, 900, [](int x, int y) { return std::pair{x, y}; });
        ExpectAveraged(redraws[1].screen, [](int x, int y) {
            return std::array<int, 4>{std::min(2 * x, 1100), std::min(2 * y, 900),
                                      std::min(2 * x + 2, 1100), std::min(2 * y + 2, 900)};
        });
        ExpectDrawn(redraws[3].screen, 1100, 900, [](int x, int y) {
            return std::pair{x / 2, y / 2};
        });
        ExpectDrawn(redraws[4].screen, 1100, 900, [](int x, int y) {
            return std::pair{x / 3, y / 3};
        });
        EXPECT_EQ(platform::VideoMode(), 3);
        EXPECT_EQ(platform::BlocksInUse(), 0);
    }
}

TEST_F(ViewerModes, TheLimitsAreTheModesSize) {
    std::string picture = PictureFile(700, 500);
    std::vector<ScriptStep> keys(20, ScriptStep(kRight));
    keys.insert(keys.end(), 10, ScriptStep(kDown));
    Run({"--modo", "640x480", picture}, keys, 1024, 768);
    std::vector<std::pair<int, int>> offsets = Offsets();
    ASSERT_FALSE(offsets.empty());
    // Right while x < 700 - 640, down while y < 500 - 480.
    EXPECT_EQ(offsets.back(), (std::pair{60, 20}));
    EXPECT_EQ(offsets.size(), 13u + 4u + 1u - 1u); // 0..60 by 5, then 5..20
    // At 1024 x 768 the picture is smaller than the screen: no step at all.
    Run({"--modo", "1024x768", picture}, keys, 1024, 768);
    EXPECT_EQ(Offsets(), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(ViewerModes, MStepsThroughTheListedModesAndBackTo13h) {
    std::string picture = PictureFile(1100, 900);
    std::vector<ScriptStep> keys{kRight, kM, kM, kM, kM, kM};
    Run({picture}, keys, 1024, 768);
    std::vector<std::pair<int, int>> sizes;
    std::vector<Redraw> redraws = Redraws();
    for (std::size_t i = 0; i < redraws.size(); ++i) {
        const Redraw& r = redraws[i];
        if (sizes.empty() || sizes.back() != std::pair{r.screen.width, r.screen.height}) {
            sizes.emplace_back(r.screen.width, r.screen.height);
        }
        EXPECT_EQ(r.status, i == 0 ? "(0, 0)" : "(5, 0)"); // the offset kept
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{
                         {320, 200}, {640, 400}, {640, 480}, {800, 600}, {1024, 768}, {320, 200}}));
    // Every switch echoes " m " after the offset, as keys do.
    int echoes = 0;
    for (const platform::ShownScreen& s : display->shown()) {
        echoes += Trimmed(s.screen.text.back()) == "(5, 0) m";
    }
    EXPECT_GE(echoes, 5);
    // 640 x 400 has the 8 x 16 font too: 25 rows.
    for (const Redraw& r : Redraws()) {
        if (r.screen.height == 400) {
            EXPECT_EQ(r.screen.text.size(), 25u);
        }
    }
    // Back in mode 13h the colours are the VGA's 6 bits again.
    const platform::Screen last = Redraws().back().screen;
    byte v = PixelAt(5, 0);
    EXPECT_EQ(last.rgb[0],
              (std::uint32_t{platform::Expand6To8(static_cast<byte>(v >> 2))} << 16) |
                  (std::uint32_t{platform::Expand6To8(static_cast<byte>((255 - v) >> 2))} << 8) |
                  platform::Expand6To8(static_cast<byte>(v / 2 >> 2)));
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

TEST_F(ViewerModes, MWithMode13hAloneOnlyRedraws) {
    std::string picture = PictureFile(400, 300);
    Run({picture}, {kRight, kM}, 320, 200);
    std::vector<Redraw> redraws = Redraws();
    ASSERT_EQ(redraws.size(), 3u);
    for (const Redraw& r : redraws) {
        EXPECT_EQ(r.screen.width, 320);
    }
    EXPECT_EQ(display->timesOpened(), 1);
    EXPECT_EQ(redraws.back().status, "(5, 0)");
}

// After the first view, each screen says which rows changed: a key that
// moves nothing (Left at the picture's left edge) changes the status row
// alone, in mode 13h and through the banks; one that moves the view
// changes the picture's rows too.
TEST_F(ViewerModes, AKeyThatMovesNothingChangesOnlyTheStatusRow) {
    std::string picture = PictureFile(1100, 900);
    struct Case {
        const char* mode;
        Key key;
        bool moves;
    };
    const Case cases[] = {
        {"800x600", kLeft, false},
        {"800x600", kRight, true},
        {"13h", kLeft, false},
        {"13h", kRight, true},
    };
    for (const Case& c : cases) {
        Run({"--modo", c.mode, picture}, {c.key}, 1024, 768);
        const std::vector<platform::ShownScreen>& shown = display->shown();
        auto firstView = std::find_if(shown.begin(), shown.end(), [](const auto& s) {
            return Trimmed(s.screen.text.back()) == "(0, 0)";
        });
        ASSERT_NE(firstView, shown.end()) << c.mode;
        bool statusChanged = false;
        bool pictureChanged = false;
        for (auto s = firstView + 1; s != shown.end(); ++s) {
            const platform::Screen& screen = s->screen;
            const int rows = static_cast<int>(screen.text.size());
            const int statusTop = (rows - 1) * (screen.height / rows);
            statusChanged = statusChanged || screen.changed.end > statusTop;
            pictureChanged =
                pictureChanged || (!screen.changed.empty() && screen.changed.first < statusTop);
            EXPECT_FALSE(screen.coloursChanged && !screen.changed.empty()) << c.mode;
        }
        EXPECT_TRUE(statusChanged) << c.mode;
        EXPECT_EQ(pictureChanged, c.moves) << c.mode;
    }
}

TEST_F(ViewerModes, TheNextPictureIsShownInTheSameMode) {
    std::string first = PictureFile(1100, 900);
    std::string second = PictureFile(700, 500);
    Run({"--modo", "800x600", first, second}, {kRight, CharacterKey(' ')}, 1024, 768);
    std::vector<Redraw> redraws = Redraws();
    ASSERT_EQ(redraws.size(), 3u);
    EXPECT_EQ(redraws.back().status, "(0, 0)");
    ExpectDrawn(redraws.back().screen, 700, 500, [](int x, int y) { return std::pair{x, y}; });
    EXPECT_EQ(redraws.back().screen.width, 800);
    EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>(63, 100)); // no second fade-in
}

TEST_F(ViewerModes, ModoChoosesAModeOrTheNearestSmaller) {
    std::string picture = PictureFile(64, 64);
    struct Case {
        const char* mode;
        int canWidth, canHeight;
        int width, height;
        const char* errors;
    };
    const Case cases[] = {
        {"13h", 1024, 768, 320, 200, ""},
        {"640x480", 1024, 768, 640, 480, ""},
        {"800x600", 1024, 768, 800, 600, ""},
        {"1920x1080", 1024, 768, 1024, 768,
         "vistelo: --modo 1920x1080: esta tela não mostra esse modo; usando 1024x768.\n"},
        {"1000x700", 1024, 768, 800, 600,
         "vistelo: --modo 1000x700: esta tela não mostra esse modo; usando 800x600.\n"},
        {"tela", 1000, 700, 1000, 700, ""},
        {"tela", 1024, 768, 1024, 768, ""}, // the display is 105h's size
        {"tela", 320, 200, 320, 200,
         "vistelo: --modo tela: esta tela não mostra esse modo; usando 13h.\n"},
        {"640x480", 320, 200, 320, 200,
         "vistelo: --modo 640x480: esta tela não mostra esse modo; usando 13h.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run({"--modo", c.mode, picture}, {}, c.canWidth, c.canHeight), 0) << c.mode;
        EXPECT_EQ(errors, c.errors) << c.mode;
        ASSERT_FALSE(Redraws().empty());
        EXPECT_EQ(Redraws().back().screen.width, c.width) << c.mode;
        EXPECT_EQ(Redraws().back().screen.height, c.height) << c.mode;
    }
}

// The other spellings of a mode: --modo=M, and any letter case.
TEST_F(ViewerModes, ModesAreNamedWithAnEqualsSignAndInAnyCase) {
    std::string picture = PictureFile(1100, 900);
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    const Case cases[] = {
        {{"--modo=640x480"}, 640, 480},  {{"--modo", "800X600"}, 800, 600},
        {{"--modo", "13H"}, 320, 200},   {{"--modo=TELA"}, 1000, 700},
        {{"--modo", "Tela"}, 1000, 700},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(picture);
        EXPECT_EQ(Run(args, {}, 1000, 700), 0) << c.args[0];
        EXPECT_EQ(errors, "") << c.args[0];
        ASSERT_FALSE(Redraws().empty());
        EXPECT_EQ(Redraws().back().screen.width, c.width) << c.args[0];
        EXPECT_EQ(Redraws().back().screen.height, c.height) << c.args[0];
    }
}

// A mode that is none says why and which modes this display shows, as
// --modo names them, and nothing is shown.
TEST_F(ViewerModes, AModeThatIsNoneSaysWhyAndListsTheDisplaysModes) {
    std::string picture = PictureFile(700, 500);
    const std::string modes1000 =
        "vistelo: esta tela mostra os modos 13h, 640x400, 640x480, 800x600, tela (1000x700)\n";
    struct Case {
        std::vector<std::string> args;
        int canWidth, canHeight;
        std::string errors;
    };
    const Case cases[] = {
        {{"--modo", "bogus", picture},
         1000,
         700,
         "vistelo: --modo bogus: não é um modo (13h, LARGURAxALTURA ou tela)\n" + modes1000},
        {{"--modo", "999", picture},
         1000,
         700,
         "vistelo: --modo 999: não é um modo (13h, LARGURAxALTURA ou tela)\n" + modes1000},
        {{"--modo=", picture},
         1000,
         700,
         "vistelo: --modo : não é um modo (13h, LARGURAxALTURA ou tela)\n" + modes1000},
        {{picture, "--modo"},
         1000,
         700,
         "vistelo: --modo: falta o modo (13h, LARGURAxALTURA ou tela)\n" + modes1000},
        {{"--modo", "0x0", picture},
         320,
         200,
         "vistelo: --modo 0x0: não é um modo (13h, LARGURAxALTURA ou tela)\n"
         "vistelo: esta tela mostra os modos 13h\n"},
        {{"--modo", "12x", picture},
         1024,
         768,
         "vistelo: --modo 12x: não é um modo (13h, LARGURAxALTURA ou tela)\n"
         "vistelo: esta tela mostra os modos 13h, 640x400, 640x480, 800x600, 1024x768\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args, {}, c.canWidth, c.canHeight), 1) << c.args[1];
        EXPECT_EQ(errors, c.errors) << c.args[1];
        EXPECT_EQ(output, "") << c.args[1];
        EXPECT_EQ(display->timesOpened(), 0);
    }
}

TEST_F(ViewerModes, TheMouseDragsAndTheWheelKeepsThePointUnderIt) {
    std::string picture = PictureFile(2000, 1600);
    for (const Size& size : kSizes) {
        std::vector<ScriptStep> steps = platform::Drag(500, 400, 400, 350, 3);
        steps.push_back(platform::Wheel(-1)); // away from the user: enlarge twice
        Run({"--modo", ModeArgument(size), picture}, steps, size.width, size.height, true);
        // The picture followed the pointer: the offset went 100 right, 50
        // down. Then the picture point under (400, 350), (500, 400), stays
        // under it at factor 2: the offset becomes (500 - 200, 400 - 175).
        std::vector<std::pair<int, int>> offsets = Offsets();
        ASSERT_GE(offsets.size(), 2u);
        EXPECT_EQ(offsets[offsets.size() - 2], (std::pair{100, 50})) << size.width;
        EXPECT_EQ(offsets.back(), (std::pair{300, 225})) << size.width;
        const platform::Screen last = Redraws().back().screen;
        ExpectDrawn(last, 2000, 1600, [](int x, int y) {
            return std::pair{300 + x / 2, 225 + y / 2};
        });
    }
}

// Without memory for the frame the drawing goes straight into the banks:
// the screen comes out the same.
TEST_F(ViewerModes, DrawingStraightIntoTheBanks) {
    TPCX* pcx = testing_pcx::Decode([] {
        int w = 900, h = 700;
        Bytes pixels(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[static_cast<std::size_t>(y) * w + x] = PixelAt(x, y);
            }
        }
        return testing_pcx::Concat(
            {testing_pcx::Header(w, h, w), testing_pcx::Encode(pixels), testing_pcx::Palette()});
    }());
    ASSERT_NE(pcx, nullptr);
    std::vector<platform::Screen> screens;
    for (bool frame : {true, false}) {
        PowerOn({});
        display->setCapacity(1024, 768);
        InitMode13();
        platform::FailAllocation(frame ? -1 : 0);
        EXPECT_EQ(SetScreenMode(0x105), frame);
        platform::FailAllocation(-1);
        SetPalette(&pcx->pal);
        for (int zoom : {2, 1}) {
            ClearScreen(0);
            ShowPCX(pcx, 10, 20, static_cast<std::int16_t>(zoom));
        }
        ShowPCXEnlarged(pcx, 800, 600, 3); // over the top left corner
        PutPixel(1023, 767, 9);
        PutPixel(1024, 0, 9); // off the screen: nothing
        SwapBuffer();
        pc::delay(1);
        screens.push_back(display->shown().back().screen);
        RestoreOldVideoMode();
    }
    EXPECT_EQ(screens[0].width, 1024);
    EXPECT_TRUE(screens[0].rgb == screens[1].rgb);
    EXPECT_EQ(screens[1].rgb[0], ColourOf(PixelAt(800, 600)));
    EXPECT_EQ(screens[1].rgb[767 * 1024 + 1023], ColourOf(9));
    EXPECT_EQ(screens[1].rgb[500 * 1024 + 500], ColourOf(PixelAt(510, 520)));
    FreePCX(pcx);
}

// The cards of other makers, as VISTELO_VBE_CARD names them: each on its
// own and all at once.
const char* const kCards[] = {
    "granularity=4", "granularity=16", "windows=split",
    "pitch=1024",    "list=long",      "granularity=4,windows=split,pitch=1024,list=long",
};

void UseCard(const char* name) {
    platform::VbeCard card;
    std::string unknown;
    ASSERT_TRUE(platform::ParseVbeCard(name, card, unknown)) << name;
    platform::InstallVbeCard(card);
}

// On any of them the viewer finds the same modes and draws the same pixels
// as on the plainest card: 800 x 600 (whose lines one card pads to 1024
// bytes), panned, shrunk and enlarged, then `m` on to 1024 x 768.
TEST_F(ViewerModes, EveryCardShowsTheSamePixels) {
    std::string picture = PictureFile(1100, 900);
    std::vector<ScriptStep> keys{kRight, CharacterKey('-'), CharacterKey('+'), CharacterKey('+'),
                                 kM};
    ASSERT_EQ(Run({"--modo", "800x600", picture}, keys, 1024, 768), 0);
    std::vector<Redraw> plain = Redraws();
    ASSERT_EQ(plain.size(), 6u); // the first, then one for each key
    EXPECT_EQ(plain.back().screen.width, 1024);
    for (const char* name : kCards) {
        UseCard(name);
        ASSERT_EQ(Run({"--modo", "800x600", picture}, keys, 1024, 768), 0);
        EXPECT_EQ(errors, "") << name;
        std::vector<Redraw> redraws = Redraws();
        ASSERT_EQ(redraws.size(), plain.size()) << name;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(redraws[i].status, plain[i].status) << name;
            ASSERT_EQ(redraws[i].screen.width, plain[i].screen.width) << name;
            EXPECT_TRUE(redraws[i].screen.rgb == plain[i].screen.rgb) << name << ", redraw " << i;
        }
    }
}

// Drawn straight into the banks (no memory for a frame) the screens come
// out the same on every card too, padded lines and 4 KB steps included.
TEST_F(ViewerModes, EveryCardDrawnStraightIntoTheBanks) {
    TPCX* pcx = testing_pcx::Decode(testing_pcx::Concat(
        {testing_pcx::Header(900, 700, 900), testing_pcx::Encode([] {
             Bytes pixels(900u * 700u);
             for (int y = 0; y < 700; ++y) {
                 for (int x = 0; x < 900; ++x) {
                     pixels[static_cast<std::size_t>(y) * 900 + x] = PixelAt(x, y);
                 }
             }
             return pixels;
         }()),
         testing_pcx::Palette()}));
    ASSERT_NE(pcx, nullptr);
    auto screenOn = [&](const char* name, bool frame) {
        UseCard(name);
        PowerOn({});
        display->setCapacity(1024, 768);
        InitMode13();
        platform::FailAllocation(frame ? -1 : 0);
        EXPECT_EQ(SetScreenMode(0x103), frame) << name;
        platform::FailAllocation(-1);
        SetPalette(&pcx->pal);
        ClearScreen(3);
        ShowPCX(pcx, 10, 20, 1);
        ShowPCXEnlarged(pcx, 600, 400, 3);
        PutPixel(799, 599, 9);
        SwapBuffer();
        pc::delay(1);
        platform::Screen s = display->shown().back().screen;
        RestoreOldVideoMode();
        return s;
    };
    platform::Screen plain = screenOn("", true);
    ASSERT_EQ(plain.width, 800);
    EXPECT_EQ(plain.rgb[599 * 800 + 799], ColourOf(9));
    for (const char* name : kCards) {
        for (bool frame : {true, false}) {
            EXPECT_TRUE(screenOn(name, frame).rgb == plain.rgb)
                << name << (frame ? "" : ", banked");
        }
    }
    FreePCX(pcx);
}

// --modos: every mode the BIOS lists, one a line, and whether this display
// shows it.
TEST_F(ViewerModes, ModosListsTheBiosModes) {
    Run({"--modos"}, {}, 800, 600);
    EXPECT_EQ(
        output,
        "100h   640x400    8 bits   640 bytes por linha  janela em passos de 64 KB  a tela mostra\n"
        "101h   640x480    8 bits   640 bytes por linha  janela em passos de 64 KB  a tela mostra\n"
        "103h   800x600    8 bits   800 bytes por linha  janela em passos de 64 KB  a tela mostra\n"
        "105h  1024x768    8 bits  1024 bytes por linha  janela em passos de 64 KB  a tela não "
        "mostra\n"
        "107h  1280x1024   8 bits  1280 bytes por linha  janela em passos de 64 KB  a tela não "
        "mostra\n"
        "140h   800x600    8 bits   800 bytes por linha  janela em passos de 64 KB  a tela não "
        "mostra\n");
    UseCard("list=long,pitch=1024,granularity=16");
    Run({"--modos"}, {}, 800, 600);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < output.size();) {
        std::size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 26u); // 20 text and direct-colour modes first
    EXPECT_EQ(lines[0].substr(0, 12), "108h    80x6");
    EXPECT_EQ(
        lines[22],
        "103h   800x600    8 bits  1024 bytes por linha  janela em passos de 16 KB  a tela mostra");
    int shown = 0;
    for (const std::string& line : lines) {
        shown += line.ends_with(" a tela mostra");
    }
    EXPECT_EQ(shown, 3);
}

} // namespace

// The choices that stay: the mode the user left in is the next run's
// start, for that display alone; the command line's --modo wins.
TEST_F(ViewerModes, TheModeLeftInIsTheNextRunsStart) {
    std::string picture = PictureFile(1100, 900);
    keeping = std::make_unique<platform::MemorySettings>();
    // A first run starts in mode 13h, as without a store, and keeps it.
    EXPECT_EQ(Run({picture}, {}, 1024, 768), 0);
    EXPECT_EQ(Redraws().front().screen.width, 320);
    EXPECT_EQ(keeping->texts,
              (std::map<std::string, std::string>{{"janela", "modo=13h\najustar=não\n"}}));
    // Two presses of m leave it in 640 x 480, where the next run starts.
    Run({picture}, {kM, kM}, 1024, 768);
    EXPECT_EQ(keeping->texts["janela"], "modo=640x480\najustar=não\n");
    EXPECT_EQ(Run({picture}, {kRight}, 1024, 768), 0);
    EXPECT_EQ(Redraws().front().screen.width, 640);
    EXPECT_EQ(Redraws().front().screen.height, 480);
    EXPECT_EQ(errors, "");
    // Another display keeps its own: the terminal's first run is mode 13h.
    displayName = "terminal";
    Run({picture}, {kM, kM, kM, kM, kM}, 1024, 768); // 13h, 100h, ... 105h, back to 13h
    EXPECT_EQ(Redraws().front().screen.width, 320);
    EXPECT_EQ(keeping->texts["terminal"], "modo=13h\najustar=não\n");
    EXPECT_EQ(keeping->texts["janela"], "modo=640x480\najustar=não\n");
    // The display's own mode is kept as such, and taken at its new size.
    displayName = "janela";
    keeping->texts["janela"] = "modo=tela\n";
    Run({picture}, {}, 1000, 700);
    EXPECT_EQ(Redraws().front().screen.width, 1000);
    EXPECT_EQ(keeping->texts["janela"], "modo=tela\najustar=não\n");
}

TEST_F(ViewerModes, TheCommandLinesModeWinsAndThirteenHIsTodaysStart) {
    std::string picture = PictureFile(1100, 900);
    // Without a store at all: the start as it has always been.
    Run({picture}, {kRight}, 1024, 768);
    std::vector<platform::ShownScreen> today = display->shown();
    keeping = std::make_unique<platform::MemorySettings>();
    keeping->texts["janela"] = "modo=1024x768\n";
    EXPECT_EQ(Run({"--modo", "13h", picture}, {kRight}, 1024, 768), 0);
    const std::vector<platform::ShownScreen>& shown = display->shown();
    ASSERT_EQ(shown.size(), today.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].screen.rgb, today[i].screen.rgb) << i;
        EXPECT_EQ(shown[i].at, today[i].at) << i;
    }
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Run({"--modo=800x600", picture}, {}, 1024, 768), 0);
    EXPECT_EQ(Redraws().front().screen.width, 800);
    EXPECT_EQ(keeping->texts["janela"], "modo=800x600\najustar=não\n");
}

// What is kept and cannot be used: a mode this display cannot show gives
// the largest that fits, without a word; a text that cannot be read or
// understood one line and the first run's start.
TEST_F(ViewerModes, KeptChoicesThatCannotBeUsedGiveTheFirstRunsStart) {
    std::string picture = PictureFile(1100, 900);
    struct Case {
        std::string kept;
        bool unreadable;
        int width;
        std::string errors;
    };
    const Case cases[] = {
        {"modo=1280x1024\n", false, 1024, ""},
        {"modo=tela\n", false, 1024, ""}, // the display is 105h's size
        {"outra=coisa\nmodo=800x600\n", false, 800, ""},
        {"modo=bogus\n", false, 320,
         "vistelo: as escolhas guardadas desta tela não se entendem (modo=bogus); começando sem "
         "elas\n"},
        {"modo=\n", false, 320,
         "vistelo: as escolhas guardadas desta tela não se entendem (modo=); começando sem "
         "elas\n"},
        {"ajustar=talvez\nmodo=800x600\n", false, 320,
         "vistelo: as escolhas guardadas desta tela não se entendem (ajustar=talvez); começando "
         "sem elas\n"},
        {"", true, 320, "vistelo: the test store cannot be read\n"},
    };
    for (const Case& c : cases) {
        keeping = std::make_unique<platform::MemorySettings>();
        keeping->texts["janela"] = c.kept;
        keeping->unreadable = c.unreadable;
        EXPECT_EQ(Run({picture}, {}, 1024, 768), 0) << c.kept;
        ASSERT_FALSE(Redraws().empty());
        EXPECT_EQ(Redraws().front().screen.width, c.width) << c.kept;
        EXPECT_EQ(errors, c.errors) << c.kept;
    }
}

// The display's own mode follows the display at once when it is resized
// (no key pressed); the other modes stay as they are.
TEST_F(ViewerModes, TheDisplaysOwnModeFollowsItsSizeAtOnce) {
    std::string picture = PictureFile(1100, 900);
    Run({"--modo", "tela", picture}, {platform::ResizeTo(900, 600), platform::ResizeTo(700, 500)},
        1000, 700, true);
    std::vector<std::pair<int, int>> sizes;
    for (const Redraw& r : Redraws()) {
        if (sizes.empty() || sizes.back() != std::pair{r.screen.width, r.screen.height}) {
            sizes.emplace_back(r.screen.width, r.screen.height);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{1000, 700}, {900, 600}, {700, 500}}));
    // Resized to a standard size, it is that mode; in one, it stays.
    Run({"--modo", "tela", picture}, {platform::ResizeTo(800, 600)}, 1000, 700, true);
    EXPECT_EQ(Redraws().back().screen.width, 800);
    EXPECT_EQ(Redraws().back().screen.height, 600);
    Run({"--modo", "640x480", picture}, {platform::ResizeTo(900, 600)}, 1000, 700, true);
    EXPECT_EQ(Redraws().back().screen.width, 640);
    EXPECT_EQ(errors, "");
}

// A window lists the standard modes as large as its monitor, and grows
// to show them: on a 1920 x 1080 desktop --modo 1280x1024 is taken though
// the window first opens at 1280 x 960.
TEST_F(ViewerModes, AWindowOffersTheModesItsMonitorShows) {
    std::string picture = PictureFile(1400, 1100);
    PowerOn({});
    display->setCapacity(platform::ScreenCapacity{1280, 960, 1920, 1080});
    const char* argv[] = {"vistelo", "--modo", "1280x1024", picture.c_str()};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(VisteloMain(4, argv), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(Redraws().empty());
    EXPECT_EQ(Redraws().back().screen.width, 1280);
    EXPECT_EQ(Redraws().back().screen.height, 1024);
    // The window's own mode is its area, not its monitor.
    const char* own[] = {"vistelo", "--modo", "tela", picture.c_str()};
    PowerOn({});
    display->setCapacity(platform::ScreenCapacity{1280, 960, 1920, 1080});
    EXPECT_EQ(VisteloMain(4, own), 0);
    EXPECT_EQ(Redraws().back().screen.width, 1280);
    EXPECT_EQ(Redraws().back().screen.height, 960);
}

// Whether the picture was fitted stays too, with the mode; --ajustar
// fits whatever was kept, and --modo gives the start without either.
TEST_F(ViewerModes, TheFitStaysWithTheMode) {
    std::string picture = PictureFile(1100, 900);
    struct Case {
        std::vector<std::string> args;
        std::string kept;
        int width;
        bool fitted;
    };
    const Case cases[] = {
        {{}, "modo=640x480\najustar=sim\n", 640, true},
        {{}, "ajustar=sim\n", 320, true},
        {{}, "modo=640x480\najustar=não\n", 640, false},
        {{"--ajustar"}, "modo=800x600\najustar=não\n", 800, true},
        {{"--modo", "13h"}, "modo=800x600\najustar=sim\n", 320, false},
    };
    for (const Case& c : cases) {
        keeping = std::make_unique<platform::MemorySettings>();
        keeping->texts["janela"] = c.kept;
        std::vector<std::string> args = c.args;
        args.push_back(picture);
        EXPECT_EQ(Run(args, {}, 1024, 768), 0) << c.kept;
        ASSERT_FALSE(Redraws().empty());
        EXPECT_EQ(Redraws().front().screen.width, c.width) << c.kept;
        EXPECT_EQ(viewChoices.fitted, c.fitted) << c.kept;
        EXPECT_EQ(errors, "") << c.kept;
        std::string fit = c.fitted ? "sim" : "não";
        EXPECT_EQ(keeping->texts["janela"].substr(keeping->texts["janela"].find('\n') + 1),
                  "ajustar=" + fit + "\n")
            << c.kept;
    }
}
