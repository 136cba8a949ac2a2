// The whole picture fitted into the screen (f, --ajustar), shrunk views
// as the mean of the pixels each screen pixel covers, and the screen round
// a picture, from key scripts on the emulated PC in mode 13h and the SVGA
// modes.
#include "emulated_pc.h"

#include "pcx_bytes.h"
#include "viewer/vistelo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::CharacterKey;
using platform::ExtendedKey;
using platform::kEscKey;
using platform::Key;
using testing_pcx::Bytes;

constexpr Key kF = CharacterKey('f');
constexpr Key kCtrlRight = ExtendedKey(0x74);
constexpr Key kPageDown = ExtendedKey(0x51);

// Pixel (x, y) of the test pictures, never 0, and its colour in the file's
// palette (entry i = (i, 255 - i, i / 2)), never black.
byte PixelAt(int x, int y) {
    return static_cast<byte>((x * 7 + y * 13) % 255 + 1);
}
std::array<int, 3> ColourOf(byte v) {
    return {v, 255 - v, v / 2};
}

std::string PictureFile(int width, int height) {
    int stride = width + (width & 1);
    Bytes pixels(static_cast<std::size_t>(stride) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * stride + x] = PixelAt(x, y);
        }
    }
    std::string name = "fit" + std::to_string(width) + "x" + std::to_string(height) + ".pcx";
    return testing_pcx::WriteTemp(
        name, testing_pcx::Concat({testing_pcx::Header(width, height, stride),
                                   testing_pcx::Encode(pixels), testing_pcx::Palette()}));
}

std::array<int, 3> Rgb(std::uint32_t c) {
    return {static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>(c & 0xFF)};
}

double Distance(const std::array<double, 3>& a, const std::array<int, 3>& b) {
    double d = 0;
    for (int c = 0; c < 3; ++c) {
        d += (a[c] - b[c]) * (a[c] - b[c]);
    }
    return std::sqrt(d);
}

std::string Trimmed(const std::string& row) {
    std::string text;
    for (char c : row) {
        text += c == '\0' ? ' ' : c;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool OnStatusRow(const platform::Screen& s, int sy) {
    const int rows = static_cast<int>(s.text.size());
    const int cell = s.height / rows;
    return sy >= (rows - 1) * cell;
}

// A block of picture pixels: columns x0 to before x1, rows y0 to before y1.
struct Block {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The screen against a plain box filter: each screen pixel shows the mean
// colour of the block `blockOf` gives it, in the colour nearest to that
// mean among the picture's own (those of `pixelAt`) and black; black where
// the block is empty. The colour map's cells are 4 steps wide a component:
// the colour shown may be further from the mean than the nearest by twice
// the most a mean lies from its cell's middle; mode 13h's 6-bit table
// rounds by up to 3 more a component.
template <class BlockOf, class PixelOf>
void ExpectBoxFiltered(const platform::Screen& s, BlockOf blockOf, PixelOf pixelAt) {
    const double slack = 2 * 2.5 * std::sqrt(3.0) + (s.width == 320 ? 3 * std::sqrt(3.0) : 0);
    std::vector<std::array<int, 3>> own{{0, 0, 0}};
    for (int v = 1; v < 256; ++v) {
        own.push_back(ColourOf(static_cast<byte>(v)));
    }
    int wrong = 0;
    for (int sy = 0; sy < s.height; ++sy) {
        if (OnStatusRow(s, sy)) {
            continue;
        }
        for (int sx = 0; sx < s.width; ++sx) {
            const Block b = blockOf(sx, sy);
            const std::array<int, 3> got = Rgb(s.rgb[static_cast<std::size_t>(sy) * s.width + sx]);
            if (b.empty()) {
                if (got != std::array<int, 3>{0, 0, 0} && ++wrong < 5) {
                    ADD_FAILURE() << "screen pixel (" << sx << ", " << sy << ") of " << s.width
                                  << " is not black round the picture";
                }
                continue;
            }
            std::array<double, 3> mean{0, 0, 0};
            for (int y = b.y0; y < b.y1; ++y) {
                for (int x = b.x0; x < b.x1; ++x) {
                    std::array<int, 3> c = pixelAt(x, y);
                    for (int k = 0; k < 3; ++k) {
                        mean[k] += c[k];
                    }
                }
            }
            for (double& m : mean) {
                m /= (b.x1 - b.x0) * (b.y1 - b.y0);
            }
            double best = 1e9;
            for (const auto& c : own) {
                best = std::min(best, Distance(mean, c));
            }
            if (Distance(mean, got) > best + slack && ++wrong < 5) {
                ADD_FAILURE() << "screen pixel (" << sx << ", " << sy << ") of " << s.width
                              << " is " << Distance(mean, got) << " from its block's mean, the "
                              << "nearest colour " << best;
            }
        }
    }
}

class Fit : public EmulatedPc {
  protected:
    // Runs the viewer with `args` on a display that can show width x height,
    // the keys then Esc, from `start`.
    int Run(std::vector<std::string> args, std::vector<Key> keys, int width, int height,
            TViewChoices start = kFirstViewChoices) {
        keys.push_back(kEscKey);
        PowerOn(std::move(keys));
        display->setCapacity(width, height);
        std::vector<const char*> argv{"vistelo"};
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        choices = start;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        int code = VisteloMainWith(static_cast<std::int16_t>(argv.size()), argv.data(), &choices);
        errors = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        return code;
    }

    // The screens each key was read on (status row the bare offset), in
    // order, with the status rows.
    struct Redraw {
        platform::Screen screen;
        std::string status;
    };
    std::vector<Redraw> Redraws() const {
        std::vector<Redraw> redraws;
        bool echoSince = true;
        for (const platform::ShownScreen& s : display->shown()) {
            std::string status = Trimmed(s.screen.text.back());
            bool offsetOnly = !status.empty() && status[0] == '(' && status.back() == ')';
            if (offsetOnly && echoSince) {
                redraws.push_back(Redraw{s.screen, status});
            }
            echoSince = !offsetOnly;
        }
        return redraws;
    }
    std::vector<std::string> StatusRows() const {
        std::vector<std::string> rows;
        for (const platform::ShownScreen& s : display->shown()) {
            std::string status = Trimmed(s.screen.text.back());
            if (!status.empty() && (rows.empty() || rows.back() != status)) {
                rows.push_back(status);
            }
        }
        return rows;
    }

    TViewChoices choices{};
    std::string errors;
};

// The picture fitted at `at` over `shown` screen pixels of its `extent`:
// the picture pixels screen position p covers on one axis, none outside.
std::pair<int, int> FittedSpan(int p, int at, int shown, int extent) {
    if (p < at || p >= at + shown) {
        return {0, 0};
    }
    if (shown >= extent) { // enlarged by shown / extent
        int e = shown / extent;
        return {(p - at) / e, (p - at) / e + 1};
    }
    std::int64_t i = p - at;
    return {static_cast<int>(i * extent / shown), static_cast<int>((i + 1) * extent / shown)};
}

TEST_F(Fit, FillsTheScreenAcrossOrDownOrEnlargesByTheLargestWholeFactor) {
    struct Case {
        std::vector<std::string> mode;
        int screenW, screenH;
        int pictureW, pictureH;
        int atX, atY, shownW, shownH; // the fit's place and size
    };
    const Case cases[] = {
        {{}, 320, 200, 640, 300, 0, 25, 320, 150}, // 13h, across
        {{}, 320, 200, 300, 900, 126, 0, 67, 200}, // 13h, down
        {{}, 320, 200, 64, 64, 64, 4, 192, 192},   // 13h, enlarged 3 times
        {{"--modo", "640x480"}, 640, 480, 1728, 2200, 131, 0, 377, 480},
        {{"--modo", "640x480"}, 640, 480, 64, 64, 96, 16, 448, 448}, // 7 times
        {{"--modo", "1024x768"}, 1024, 768, 1728, 2200, 210, 0, 603, 768},
        {{"--modo", "1024x768"}, 1024, 768, 100, 60, 12, 84, 1000, 600}, // at most 10
        {{"--modo", "1024x768"}, 1024, 768, 1024, 768, 0, 0, 1024, 768}, // 1:1 exactly
    };
    for (const Case& c : cases) {
        std::string picture = PictureFile(c.pictureW, c.pictureH);
        std::vector<std::string> args = c.mode;
        args.push_back(picture);
        const std::string what = std::to_string(c.pictureW) + "x" + std::to_string(c.pictureH) +
                                 " in " + std::to_string(c.screenW);
        ASSERT_EQ(Run(args, {kF}, c.screenW, c.screenH), 0) << what;
        std::vector<Redraw> redraws = Redraws();
        ASSERT_EQ(redraws.size(), 2u) << what;
        const platform::Screen& s = redraws[1].screen;
        ASSERT_EQ(s.width, c.screenW) << what;
        EXPECT_EQ(redraws[1].status, "(0, 0)") << what;
        const std::vector<std::string> rows = StatusRows();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "(0, 0) f"), rows.end()) << what;
        SCOPED_TRACE(what);
        ExpectBoxFiltered(
            s,
            [&](int sx, int sy) {
                auto [x0, x1] = FittedSpan(sx, c.atX, c.shownW, c.pictureW);
                auto [y0, y1] = FittedSpan(sy, c.atY, c.shownH, c.pictureH);
                return Block{x0, y0, x1, y1};
            },
            [](int x, int y) { return ColourOf(PixelAt(x, y)); });
        EXPECT_TRUE(choices.fitted);
    }
}

TEST_F(Fit, FAgainIsOneToOneAtTheTopLeft) {
    std::string picture = PictureFile(1728, 2200);
    ASSERT_EQ(Run({"--modo", "1024x768", picture}, {kF, kF}, 1024, 768), 0);
    std::vector<Redraw> redraws = Redraws();
    ASSERT_EQ(redraws.size(), 3u);
    const platform::Screen& s = redraws[2].screen;
    for (int y : {0, 300, 700}) {
        for (int x : {0, 511, 1023}) {
            EXPECT_EQ(Rgb(s.rgb[static_cast<std::size_t>(y) * 1024 + x]), ColourOf(PixelAt(x, y)))
                << x << ", " << y;
        }
    }
    EXPECT_FALSE(choices.fitted);
    EXPECT_EQ(choices.mode.kind, kModeSize);
    EXPECT_EQ(choices.mode.width, 1024);
}

TEST_F(Fit, AjustarStartsFittedAndTheChoicesComeBack) {
    std::string picture = PictureFile(1728, 2200);
    ASSERT_EQ(Run({"--ajustar", "--modo", "640x480", picture}, {}, 640, 480), 0);
    std::vector<Redraw> redraws = Redraws();
    ASSERT_EQ(redraws.size(), 1u);
    const platform::Screen& s = redraws[0].screen;
    EXPECT_EQ(s.rgb[10 * 640 + 100], 0u); // left of the fitted page: black
    EXPECT_NE(s.rgb[10 * 640 + 320], 0u);
    EXPECT_TRUE(choices.fitted);
    EXPECT_EQ(choices.mode.kind, kModeSize);
    EXPECT_EQ(choices.mode.height, 480);
    // Started fitted by the caller's choices, without the option; f leaves.
    ASSERT_EQ(Run({picture}, {kF}, 320, 200, TViewChoices{{kModeVga, 320, 200}, true}), 0);
    redraws = Redraws();
    ASSERT_EQ(redraws.size(), 2u);
    EXPECT_EQ(redraws[0].screen.rgb[0], 0u); // fitted: black at the left
    EXPECT_NE(redraws[1].screen.rgb[0], 0u); // 1:1 at the top left
    EXPECT_FALSE(choices.fitted);
    EXPECT_EQ(choices.mode.kind, kModeVga);
}

TEST_F(Fit, PlusAndMinusGoToTheLadderOnEitherSideKeepingTheMiddle) {
    // 2200 rows in 768: 2.86 picture pixels a screen pixel, between the
    // ladder's shrink by 2 and by 3. The middle of the screen shows picture
    // row 1100 before and after.
    std::string picture = PictureFile(1728, 2200);
    struct Case {
        Key key;
        int zoom;
        const char* status;
    };
    for (const Case& c :
         {Case{CharacterKey('+'), 2, "(0, 332)"}, Case{CharacterKey('-'), 3, "(0, 0)"}}) {
        ASSERT_EQ(Run({"--modo", "1024x768", picture}, {kF, c.key}, 1024, 768), 0);
        std::vector<Redraw> redraws = Redraws();
        ASSERT_EQ(redraws.size(), 3u);
        EXPECT_EQ(redraws[2].status, c.status);
        int x = 0;
        int y = 0;
        ASSERT_EQ(std::sscanf(c.status, "(%d, %d)", &x, &y), 2);
        SCOPED_TRACE(c.zoom);
        ExpectBoxFiltered(
            redraws[2].screen,
            [&](int sx, int sy) {
                return Block{std::min(x + sx * c.zoom, 1728), std::min(y + sy * c.zoom, 2200),
                             std::min(x + sx * c.zoom + c.zoom, 1728),
                             std::min(y + sy * c.zoom + c.zoom, 2200)};
            },
            [](int px, int py) { return ColourOf(PixelAt(px, py)); });
        EXPECT_FALSE(choices.fitted);
    }
}

TEST_F(Fit, QLeavesAsEscDoes) {
    std::string picture = PictureFile(64, 64);
    ASSERT_EQ(Run({picture}, {CharacterKey('q')}, 320, 200), 0);
    EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>(63, 100)); // 31 in, 32 out
    EXPECT_FALSE(display->ranOutOfKeys());
    EXPECT_EQ(platform::VideoMode(), 3);
}

TEST_F(Fit, KeysStopAtThePicturesEdge) {
    // A 1728 x 2200 page: 30 Ctrl+Right and 40 PageDown land on the right
    // and bottom limits, and the screen's last column and row show the
    // page's last column and row.
    struct Case {
        std::vector<std::string> mode;
        int width, height;
        int x, y;
    };
    const Case cases[] = {{{"--modo", "1024x768"}, 1024, 768, 704, 1432},
                          {{}, 320, 200, 1408, 2000}};
    std::string picture = PictureFile(1728, 2200);
    for (const Case& c : cases) {
        std::vector<Key> keys(30, kCtrlRight);
        keys.insert(keys.end(), 40, kPageDown);
        std::vector<std::string> args = c.mode;
        args.push_back(picture);
        ASSERT_EQ(Run(args, keys, c.width, c.height), 0);
        std::vector<Redraw> redraws = Redraws();
        ASSERT_FALSE(redraws.empty());
        char status[32];
        std::snprintf(status, sizeof status, "(%d, %d)", c.x, c.y);
        EXPECT_EQ(redraws.back().status, status);
        const platform::Screen& s = redraws.back().screen;
        const int row = c.height / 2;
        const std::array<int, 3> got =
            Rgb(s.rgb[static_cast<std::size_t>(row) * c.width + c.width - 1]);
        const std::array<int, 3> wanted = ColourOf(PixelAt(1727, c.y + row));
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::abs(got[k] - wanted[k]), 3) << c.width; // 6 bits in mode 13h
        }
    }
}

// A fax page: black strokes on white in entries 0 and 1 of an 8-bit file.
std::string FaxFile(int width, int height) {
    Bytes pixels(static_cast<std::size_t>(width) * height, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool line = y % 40 < 24 && x > 100 && x < width - 100;
            if (line && ((x * 7 + y * 3) % 11 < 4 || (x / 9 + y / 6) % 5 == 0)) {
                pixels[static_cast<std::size_t>(y) * width + x] = 0;
            }
        }
    }
    Bytes palette = testing_pcx::Palette();
    for (int i = 0; i < 3; ++i) {
        palette[1 + i] = 0;
        palette[4 + i] = 255;
    }
    return testing_pcx::WriteTemp("fax.pcx",
                                  testing_pcx::Concat({testing_pcx::Header(width, height, width),
                                                       testing_pcx::Encode(pixels), palette}));
}

TEST_F(Fit, AFaxPageFittedShowsItsGreys) {
    // Fitted into 1920 x 1080 each screen pixel covers about 2 x 2 page
    // pixels: a stroke's edge is grey, as the share of black it covers.
    std::string fax = FaxFile(1728, 2200);
    ASSERT_EQ(Run({"--ajustar", "--modo", "tela", fax}, {}, 1920, 1080), 0);
    std::vector<Redraw> redraws = Redraws();
    ASSERT_EQ(redraws.size(), 1u);
    const platform::Screen& s = redraws[0].screen;
    ASSERT_EQ(s.width, 1920);
    const int shownW = 848; // 1728 x 1080 / 2200, rounded
    const int atX = (1920 - shownW) / 2;
    int greys = 0;
    int wrong = 0;
    for (int sy = 0; sy < 1080; ++sy) {
        if (OnStatusRow(s, sy)) {
            continue;
        }
        for (int sx = atX; sx < atX + shownW; ++sx) {
            auto [x0, x1] = FittedSpan(sx, atX, shownW, 1728);
            auto [y0, y1] = FittedSpan(sy, 0, 1080, 2200);
            int white = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    bool line = y % 40 < 24 && x > 100 && x < 1728 - 100;
                    bool ink = line && ((x * 7 + y * 3) % 11 < 4 || (x / 9 + y / 6) % 5 == 0);
                    white += ink ? 0 : 1;
                }
            }
            const double mean = 255.0 * white / ((x1 - x0) * (y1 - y0));
            const std::array<int, 3> got = Rgb(s.rgb[static_cast<std::size_t>(sy) * 1920 + sx]);
            greys += got[0] > 0 && got[0] < 255 ? 1 : 0;
            if ((got[0] != got[1] || got[1] != got[2] || std::abs(got[0] - mean) > 6) &&
                ++wrong < 5) {
                ADD_FAILURE() << "screen pixel (" << sx << ", " << sy << ") is " << got[0] << ", "
                              << got[1] << ", " << got[2] << " for a mean of " << mean;
            }
        }
    }
    EXPECT_GT(greys, 10000);
}

TEST_F(Fit, RoundAReducedPictureTheScreenIsBlackAndTheStatusRowWhite) {
    // A dark 24-bit picture, reduced to 256 colours that fill the table.
    const int side = 64;
    Bytes planes;
    for (int y = 0; y < side; ++y) {
        for (int plane = 0; plane < 3; ++plane) {
            for (int x = 0; x < side; ++x) {
                planes.push_back(static_cast<byte>(30 + (x * 3 + y * 5 + plane * 17) % 40));
            }
        }
    }
    testing_pcx::HeaderFields f;
    f.xMax = side - 1;
    f.yMax = side - 1;
    f.bytesPerLine = side;
    f.planes = 3;
    std::string picture = testing_pcx::WriteTemp(
        "dark24.pcx", testing_pcx::Concat({testing_pcx::Header(f), testing_pcx::Encode(planes)}));
    ASSERT_EQ(Run({"--modo", "1024x768", picture}, {}, 1024, 768), 0);
    std::vector<Redraw> redraws = Redraws();
    ASSERT_EQ(redraws.size(), 1u);
    const platform::Screen& s = redraws[0].screen;
    EXPECT_EQ(s.rgb[100 * 1024 + 500], 0u); // right of the picture
    EXPECT_EQ(s.rgb[500 * 1024 + 10], 0u);  // below it
    EXPECT_NE(s.rgb[10 * 1024 + 10], 0u);   // the picture
    // The status row's text is white on black.
    bool white = false;
    for (int y = 768 - 16; y < 768; ++y) {
        for (int x = 0; x < 48; ++x) {
            white = white || s.rgb[static_cast<std::size_t>(y) * 1024 + x] == 0xFFFFFFu;
        }
    }
    EXPECT_TRUE(white);
}

} // namespace
