// The whole viewer from key scripts on the emulated PC: command line,
// start-up, the keys, the status row, and the way out.
#include "emulated_pc.h"

#include "mode13/mode13.h"
#include "pcx_bytes.h"
#include "plain_and_unmarked.h"
#include "viewer/vistelo.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::CharacterKey;
using platform::ExtendedKey;
using platform::kEscKey;
using platform::Key;
using testing_pcx::Bytes;

constexpr Key kRight = ExtendedKey(0x4D);
constexpr Key kLeft = ExtendedKey(0x4B);
constexpr Key kDown = ExtendedKey(0x50);
constexpr Key kUp = ExtendedKey(0x48);
constexpr Key kPageDown = ExtendedKey(0x51);
constexpr Key kPageUp = ExtendedKey(0x49);
constexpr Key kHome = ExtendedKey(0x47);
constexpr Key kCtrlRight = ExtendedKey(0x74);
constexpr Key kCtrlLeft = ExtendedKey(0x73);

// A width x height picture file; pixel values never 0, pixel 254 is 255,
// which the palette makes white.
std::string PictureFile(int width, int height) {
    int stride = width + (width & 1);
    Bytes pixels(static_cast<std::size_t>(stride) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<byte>(i % 255 + 1);
    }
    Bytes palette = testing_pcx::Palette();
    palette[2] = 0; // colour 0 black, as the screen past the picture shows
    palette[1 + 255 * 3] = 255;
    palette[2 + 255 * 3] = 255;
    palette[3 + 255 * 3] = 255;
    std::string name = "view" + std::to_string(width) + "x" + std::to_string(height) + ".pcx";
    return testing_pcx::WriteTemp(name,
                                  testing_pcx::Concat({testing_pcx::Header(width, height, stride),
                                                       testing_pcx::Encode(pixels), palette}));
}

// The last element, or a failure and a default value when there is none.
template <class V> typename V::value_type Last(const V& v) {
    if (v.empty()) {
        ADD_FAILURE() << "nothing was shown";
        return {};
    }
    return v.back();
}

std::vector<Key> Repeat(Key key, int n) {
    return std::vector<Key>(static_cast<std::size_t>(n), key);
}

std::vector<Key> Then(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Viewer : public EmulatedPc {
  protected:
    // Runs the viewer on a picture with a key script (Esc appended).
    int View(const std::string& path, std::vector<Key> keys) {
        keys.push_back(kEscKey);
        PowerOn(std::move(keys));
        const char* argv[] = {"vistelo", path.c_str()};
        ::testing::internal::CaptureStdout();
        int code = VisteloMain(2, argv);
        output = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(display->ranOutOfKeys());
        return code;
    }

    // The same with a mouse on the display, and its steps.
    int ViewWithMouse(const std::string& path, std::vector<platform::ScriptStep> steps) {
        steps.push_back(kEscKey);
        PowerOnWithMouse(std::move(steps));
        const char* argv[] = {"vistelo", path.c_str()};
        ::testing::internal::CaptureStdout();
        int code = VisteloMain(2, argv);
        output = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(display->ranOutOfKeys());
        return code;
    }

    // The console text of the bottom row, up to the last cell drawn.
    static std::string RowText(const platform::ShownScreen& s) {
        std::string row;
        for (char c : s.screen.text[24]) {
            row += c == '\0' ? ' ' : c;
        }
        std::size_t end = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (s.screen.text[24][i] != '\0') {
                end = i + 1;
            }
        }
        return row.substr(0, end);
    }

    // The text of the bottom row on each screen shown, repeats dropped.
    std::vector<std::string> StatusRows() const {
        std::vector<std::string> rows;
        for (const platform::ShownScreen& s : display->shown()) {
            std::string row = RowText(s);
            if (!row.empty() && (rows.empty() || rows.back() != row)) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    // Offsets shown in the status row, in order: "(5, 0)" gives {5, 0}.
    std::vector<std::pair<int, int>> Offsets() const {
        std::vector<std::pair<int, int>> offsets;
        for (const std::string& row : StatusRows()) {
            int x = 0;
            int y = 0;
            if (std::sscanf(row.c_str(), "(%d, %d)", &x, &y) == 2 &&
                (offsets.empty() || offsets.back() != std::pair{x, y})) {
                offsets.emplace_back(x, y);
            }
        }
        return offsets;
    }

    std::vector<int> Xs() const {
        std::vector<int> xs;
        for (auto [x, y] : Offsets()) {
            xs.push_back(x);
        }
        return xs;
    }

    // The last screen shown before the fade-out darkened it: going back
    // from the end, the screens grow brighter until that one.
    const platform::Screen& ViewedLast() const {
        const auto& shown = display->shown();
        auto brightness = [&](std::size_t i) {
            std::uint64_t sum = 0;
            for (std::uint32_t c : shown[i].screen.rgb) {
                sum += (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF);
            }
            return sum;
        };
        std::size_t i = shown.size() - 1;
        while (i > 0 && brightness(i - 1) > brightness(i)) {
            --i;
        }
        return shown[i].screen;
    }

    std::string output;
};

std::vector<int> Steps(int from, int to, int by) {
    std::vector<int> v;
    for (int i = from; i <= to; i += by) {
        v.push_back(i);
    }
    return v;
}

TEST_F(Viewer, NoArgumentShowsUsageAndHelp) {
    const char* argv[] = {"vistelo"};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(VisteloMain(1, argv), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Uso: vistelo [--modo M] [--ajustar] [--modos] [--help] [--version] arquivo.pcx ...\n"
              "  Use as teclas Left, Right, Up, Down, Home, PageUp, PageDown, Ctrl+Left e "
              "Ctrl+Right para mover e as teclas + e - para zoom.\n"
              "ESC sai do programa.\n");
    EXPECT_EQ(display->timesOpened(), 0);
}

TEST_F(Viewer, FilesThatCannotBeReadGiveTheReadError) {
    std::string shortFile = testing_pcx::WriteTemp("short.pcx", Bytes(100, 10));
    for (const std::string& path : {std::string("/no/such/file.pcx"), shortFile}) {
        const char* argv[] = {"vistelo", path.c_str()};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(VisteloMain(2, argv), 1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Erro na leitura do arquivo.\n");
    }
    EXPECT_EQ(display->timesOpened(), 0);
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

// Every argument names a picture; those that cannot be read are said so
// on standard error, one line each, and the others are viewed.
// Data without runs and palettes without their marker are shown as the
// same pictures written the usual way; cut short, the same read error.
TEST_F(Viewer, ShowsFilesAsTheirWritersMeantThem) {
    for (const testing_pcx::SameAsUsual& c : testing_pcx::PlainAndUnmarkedCases()) {
        SCOPED_TRACE(c.name);
        const int usualCode = View(testing_pcx::WriteTemp("usual.pcx", c.usual), {});
        const std::string usualOutput = output;
        const platform::Screen usual = usualCode == 0 ? ViewedLast() : platform::Screen{};
        EXPECT_EQ(View(testing_pcx::WriteTemp("as-written.pcx", c.file), {}), usualCode);
        EXPECT_EQ(output, usualOutput);
        if (usualCode == 0) {
            EXPECT_TRUE(ViewedLast().rgb == usual.rgb);
        }
    }
}

TEST_F(Viewer, FurtherArgumentsAreFurtherPictures) {
    std::string good = PictureFile(320, 200);
    PowerOn({kEscKey});
    const char* argv[] = {"vistelo", good.c_str(), "/no/such/file.pcx", "more"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(VisteloMain(4, argv), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vistelo: /no/such/file.pcx: arquivo não encontrado\n"
              "vistelo: more: arquivo não encontrado\n");
    EXPECT_EQ(platform::VideoMode(), 3);
}

TEST_F(Viewer, StartsBlackFadesInThenShowsTheExactPalette) {
    EXPECT_EQ(View(PictureFile(320, 200), {}), 0);
    EXPECT_EQ(output, "");
    const auto& shown = display->shown();
    // Pixel 254 of the file is value 255, white in the palette.
    auto level = [&](std::size_t i) { return shown[i].screen.rgb[254] & 0xFF; };
    // First the black table, then 31 fade steps with the picture in video
    // memory, then the full palette: 63 expanded, 255.
    ASSERT_GE(shown.size(), 33u);
    EXPECT_EQ(level(0), 0u);
    std::size_t first = 0;
    while (first < shown.size() && level(first) == 0) {
        ++first;
    }
    EXPECT_EQ(level(first), platform::Expand6To8(1));
    EXPECT_EQ(level(first + 30), platform::Expand6To8(54));
    EXPECT_EQ(level(first + 31), 255u);
    // The fade-in took 31 delays of 100 ms before the first key was read.
    std::vector<unsigned> delays = platform::DelaysCalled();
    EXPECT_EQ(delays, std::vector<unsigned>(63, 100)); // 31 in, 32 out
}

TEST_F(Viewer, EscFadesOutAndRestoresTheStartUpMode) {
    EXPECT_EQ(View(PictureFile(320, 200), {}), 0);
    EXPECT_EQ(platform::VideoMode(), 3);
    EXPECT_FALSE(display->isOpen());
    EXPECT_EQ(display->timesClosed(), 1);
    EXPECT_EQ(platform::BlocksInUse(), 0);
    // The fade-out's last step leaves components of 0 or 1.
    auto last = Last(display->shown()).screen.rgb[254];
    EXPECT_EQ(last, 0x040404u);
}

TEST_F(Viewer, RightStopsAtTheRightEdge) {
    View(PictureFile(400, 200), Repeat(kRight, 20));
    EXPECT_EQ(Xs(), Steps(0, 80, 5));
    EXPECT_EQ(Last(StatusRows()), "(80, 0)");
}

TEST_F(Viewer, RightLandsOnTheEdgeWithinAStep) {
    View(PictureFile(322, 200), Repeat(kRight, 3));
    EXPECT_EQ(Xs(), (std::vector<int>{0, 2}));
    // The last screen column shows the picture's last column, not black.
    const platform::Screen s = Last(display->shown()).screen;
    EXPECT_NE(s.rgb[100 * 320 + 319], 0u);
}

TEST_F(Viewer, PageDownLandsOnTheBottomEdge) {
    View(PictureFile(320, 230), Repeat(kPageDown, 3));
    EXPECT_EQ(Offsets(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 30}}));
}

TEST_F(Viewer, StepsTowardsTheTopAndLeftAreRefusedNotShortened) {
    View(PictureFile(2000, 2000), {kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight,
                                   kRight, kCtrlLeft, kLeft, kDown, kDown, kPageUp, kUp, kUp, kUp});
    std::vector<std::pair<int, int>> expected;
    for (int x = 0; x <= 45; x += 5) {
        expected.emplace_back(x, 0);
    }
    expected.insert(expected.end(), {{40, 0}, {40, 5}, {40, 10}, {40, 5}, {40, 0}});
    EXPECT_EQ(Offsets(), expected);
}

TEST_F(Viewer, EchoesAreWrittenWhetherOrNotAnythingChanged) {
    // 32 x 20 enlarged ten times fills the screen and no step can move it;
    // "+" there is at the top of the ladder and changes nothing.
    View(PictureFile(32, 20), Then(Repeat(CharacterKey('+'), 9),
                                   {CharacterKey('+'), kLeft, kUp, kPageUp, kCtrlLeft, kRight,
                                    kDown, kPageDown, kCtrlRight, kHome, CharacterKey('a')}));
    std::vector<std::string> all = StatusRows();
    ASSERT_GE(all.size(), 19u);
    std::vector<std::string> rows(all.end() - 19, all.end());
    std::vector<std::string> expected = {"(0, 0)", "(0, 0) + ",  "(0, 0)", "(0, 0) < ",
                                         "(0, 0)", "(0, 0) ^ ",  "(0, 0)", "(0, 0) ^^ ",
                                         "(0, 0)", "(0, 0) << ", "(0, 0)", "(0, 0) > ",
                                         "(0, 0)", "(0, 0) v ",  "(0, 0)", "(0, 0) vv ",
                                         "(0, 0)", "(0, 0) >> ", "(0, 0)"};
    EXPECT_EQ(rows, expected); // Home and "a" echo nothing
}

// The mean colour of PictureFile(width, ...)'s f x f block (i, j) from
// its top left, 8 bits a component.
std::array<double, 3> BlockMean(int width, int f, int i, int j) {
    std::array<double, 3> sum{0, 0, 0};
    const int stride = width + (width & 1);
    for (int y = j * f; y < j * f + f; ++y) {
        for (int x = i * f; x < i * f + f; ++x) {
            int v = (y * stride + x) % 255 + 1;
            TColor c = v == 255 ? TColor{255, 255, 255}
                                : TColor{static_cast<byte>(v), static_cast<byte>(255 - v),
                                         static_cast<byte>(v / 2)};
            sum[0] += c.red;
            sum[1] += c.green;
            sum[2] += c.blue;
        }
    }
    for (double& component : sum) {
        component /= f * f;
    }
    return sum;
}

TEST_F(Viewer, ZoomStaysBetweenOneAndTen) {
    // 3200 x 2000 fills the screen at every factor; at factor f each of the
    // screen's top left 3 x 3 pixels shows the mean colour of the picture's
    // f x f block there, which tells the factor: they are nearest to those
    // blocks' means.
    View(PictureFile(3200, 2000), Then(Repeat(CharacterKey('-'), 11), {CharacterKey('+')}));
    std::vector<int> factors;
    for (const auto& s : display->shown()) {
        if (RowText(s) == "(0, 0)" && factors.size() < 13) {
            int nearest = 0;
            double best = 1e9;
            for (int f = 1; f <= 10; ++f) {
                double d = 0;
                for (int j = 0; j < 3; ++j) {
                    for (int i = 0; i < 3; ++i) {
                        const std::uint32_t rgb = s.screen.rgb[j * 320 + i];
                        const double shown[3] = {double(rgb >> 16), double((rgb >> 8) & 0xFF),
                                                 double(rgb & 0xFF)};
                        std::array<double, 3> mean = BlockMean(3200, f, i, j);
                        for (int c = 0; c < 3; ++c) {
                            d += (mean[c] - shown[c]) * (mean[c] - shown[c]);
                        }
                    }
                }
                if (d < best) {
                    best = d;
                    nearest = f;
                }
            }
            factors.push_back(nearest);
        }
    }
    EXPECT_EQ(factors, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 9}));
    std::vector<std::string> rows = StatusRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "(0, 0) - "), 11);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "(0, 0) + "), 1);
}

TEST_F(Viewer, ZoomLeavesTheOffsetsAlone) {
    View(PictureFile(2000, 2000), {kRight, kDown, CharacterKey('-'), CharacterKey('-')});
    EXPECT_EQ(Last(StatusRows()), "(5, 5)");
}

TEST_F(Viewer, HomeGoesBackWithoutEcho) {
    View(PictureFile(1000, 1000), {kRight, kPageDown, kHome});
    std::vector<std::string> rows = StatusRows();
    EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()),
              (std::vector<std::string>{"(5, 50)", "(0, 0)"}));
}

TEST_F(Viewer, PanLimitsCountPicturePixelsAtEveryFactor) {
    // 1000 wide at factor 2 covers 640 picture pixels: Ctrl+Right stops at
    // x = 360, the right edge.
    View(PictureFile(1000, 400), Then({CharacterKey('-')}, Repeat(kCtrlRight, 10)));
    std::vector<int> xs = Steps(0, 350, 50);
    xs.push_back(360);
    EXPECT_EQ(Xs(), xs);
    // Down at factor 2 on 400 rows: 400 - 400 = 0, no step.
    View(PictureFile(1000, 430), Then({CharacterKey('-')}, Repeat(kDown, 10)));
    EXPECT_EQ(Last(Offsets()), (std::pair{0, 30}));
}

TEST_F(Viewer, PictureNoLargerThanTheScreenAllowsNoStep) {
    View(PictureFile(320, 200), {kRight, kCtrlRight, kDown, kPageDown});
    EXPECT_EQ(Offsets(), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(Viewer, WithoutMemoryForTheFrameTheViewerStillWorks) {
    std::string path = PictureFile(400, 300);
    PowerOn({kRight, kDown, kEscKey});
    // The list's two blocks (places and names), the record, the pixels,
    // then the frame.
    platform::FailAllocation(4);
    const char* argv[] = {"vistelo", path.c_str()};
    EXPECT_EQ(VisteloMain(2, argv), 0);
    EXPECT_FALSE(usingDoubleBuffer);
    EXPECT_EQ(Last(Offsets()), (std::pair{5, 5}));
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

TEST_F(Viewer, QuitRequestLeavesByTheEscPath) {
    std::string path = PictureFile(400, 300);
    PowerOn({kRight});
    platform::RequestQuit(); // as a signal would, before the first key
    const char* argv[] = {"vistelo", path.c_str()};
    EXPECT_EQ(VisteloMain(2, argv), 0);
    EXPECT_EQ(platform::VideoMode(), 3);
    EXPECT_EQ(platform::DelaysCalled().size(), 63u);
}

using Steps_ = std::vector<platform::ScriptStep>;
using platform::Drag;
using platform::MoveTo;
using platform::Press;
using platform::Release;
using platform::Wheel;

Steps_ Join(std::initializer_list<Steps_> parts) {
    Steps_ all;
    for (const Steps_& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Steps_ Typed(Key key, int times = 1) {
    return Steps_(static_cast<std::size_t>(times), key);
}

using OffsetList = std::vector<std::pair<int, int>>;

TEST_F(Viewer, LeftDragMovesThePictureWithThePointer) {
    // Dragging left and up shows more of the right and the bottom; back
    // again returns to the corner.
    ViewWithMouse(PictureFile(1000, 1000),
                  Join({Drag(200, 100, 150, 70, 3), Drag(150, 70, 200, 100, 2)}));
    OffsetList offsets = Offsets();
    EXPECT_EQ(offsets.front(), (std::pair{0, 0}));
    EXPECT_EQ(offsets[3], (std::pair{50, 30}));
    EXPECT_EQ(offsets.back(), (std::pair{0, 0}));
    EXPECT_EQ(offsets.size(), 6u); // each movement one redraw
}

TEST_F(Viewer, AClickAloneMovesAndRedrawsNothing) {
    ViewWithMouse(PictureFile(1000, 1000),
                  {MoveTo(10, 10), Press(0), Release(0), Press(1), MoveTo(50, 50), Release(1)});
    EXPECT_EQ(Offsets(), (OffsetList{{0, 0}}));
    std::vector<std::string> rows = StatusRows();
    EXPECT_EQ(rows, std::vector<std::string>{"(0, 0)"});
}

// How far a drag of 12 screen pixels left and 6 up moves the window at
// each factor: 12 x f picture pixels shrunk by f, 12 / m enlarged by m.
TEST_F(Viewer, DragDistanceFollowsTheFactor) {
    struct Case {
        Steps_ factor;
        std::pair<int, int> after;
    };
    const Case cases[] = {
        {{}, {12, 6}},
        {Typed(CharacterKey('-')), {24, 12}},
        {Typed(CharacterKey('-'), 4), {60, 30}},
        {Typed(CharacterKey('+')), {6, 3}},
        {Typed(CharacterKey('+'), 2), {4, 2}},
        {Typed(CharacterKey('+'), 5), {2, 1}},
    };
    for (const Case& c : cases) {
        ViewWithMouse(PictureFile(5000, 3000), Join({c.factor, Drag(100, 100, 88, 94, 1)}));
        EXPECT_EQ(Last(Offsets()), c.after) << c.factor.size();
    }
}

// Enlarged, movements smaller than a picture pixel add up.
TEST_F(Viewer, SlowDragEnlargedStillMoves) {
    Steps_ steps = Typed(CharacterKey('+'), 2); // 3x
    Steps_ drag = Drag(100, 100, 90, 100, 10);  // ten moves of one pixel
    ViewWithMouse(PictureFile(1000, 1000), Join({steps, drag}));
    EXPECT_EQ(Last(Offsets()), (std::pair{3, 0}));
}

TEST_F(Viewer, DragStopsAtTheLimitsAndTurnsBackAtOnce) {
    // 400 x 300 at 1:1: the window reaches (80, 100), never beyond; a drag
    // back moves it at once, whatever went past the limit.
    ViewWithMouse(PictureFile(400, 300),
                  Join({Drag(10, 10, 50, 50, 1), Drag(300, 190, 0, 0, 2), Drag(0, 0, 10, 5, 1)}));
    OffsetList offsets = Offsets();
    EXPECT_EQ(offsets, (OffsetList{{0, 0}, {80, 95}, {80, 100}, {70, 95}}));
}

TEST_F(Viewer, SmallPictureDragsOnlyWhereItOverflows) {
    // 64 x 64 at 1:1 stays at 0; enlarged 10 times it covers 640 x 640
    // screen pixels, and the window goes as far as (32, 44).
    ViewWithMouse(PictureFile(64, 64), Join({Drag(100, 100, 0, 0, 1), Typed(CharacterKey('+'), 9),
                                             Drag(300, 190, 0, 0, 1), Drag(300, 190, 0, 0, 1),
                                             Drag(300, 190, 0, 0, 1)}));
    EXPECT_EQ(Offsets(), (OffsetList{{0, 0}, {30, 19}, {32, 38}, {32, 44}}));
    // The corner of the screen then shows picture pixel (32, 44) as a block
    // (colours of neighbouring values may look alike: four columns on).
    const platform::Screen& s = ViewedLast();
    EXPECT_EQ(s.rgb[0], s.rgb[9 * 320 + 9]);
    EXPECT_NE(s.rgb[0], s.rgb[40]);
    EXPECT_EQ(s.rgb[319], s.rgb[319 + 320 * 9]); // the last column, cut
}

TEST_F(Viewer, WheelClimbsTheLadderKeepingThePointUnderThePointer) {
    ViewWithMouse(PictureFile(1000, 1000),
                  {MoveTo(160, 100), Wheel(-1), Wheel(1), MoveTo(0, 0), Wheel(-1)});
    // At 2x the point (160.5, 100.5) stays under the pointer from (80, 50);
    // back at 1:1 it is at (0, 0) again; at the corner nothing moves.
    EXPECT_EQ(Offsets(), (OffsetList{{0, 0}, {80, 50}, {0, 0}}));
    std::vector<std::string> rows = StatusRows();
    EXPECT_EQ(rows[1], "(0, 0) + ");
    EXPECT_EQ(rows[3], "(80, 50) - ");
    EXPECT_EQ(rows[rows.size() - 2], "(0, 0) + ");
}

TEST_F(Viewer, WheelOffsetsKeepToTheLimits) {
    ViewWithMouse(PictureFile(400, 300),
                  {MoveTo(319, 199), Wheel(-1), MoveTo(0, 0), Wheel(1), Wheel(3)});
    // Up at the bottom right: (160, 100) at 2x. Down at the top left keeps
    // (160, 100) but the limits at 1:1 are (80, 100); shrunk, (0, 0).
    EXPECT_EQ(Offsets(), (OffsetList{{0, 0}, {160, 100}, {80, 100}, {0, 0}}));
}

TEST_F(Viewer, SeveralWheelClicksAtOnceTakeSeveralSteps) {
    // Three clicks away, then one toward: 4x, then 3x.
    ViewWithMouse(PictureFile(64, 64), {MoveTo(0, 0), Wheel(-3), Wheel(1), kRight, kRight});
    // At 3x a step is ceil(5 / 3) = 2, but the limit, 64 - 107, allows none.
    EXPECT_EQ(Offsets(), (OffsetList{{0, 0}}));
    const platform::Screen& s = ViewedLast();
    EXPECT_EQ(s.rgb[0], s.rgb[320 * 2 + 2]);
    EXPECT_NE(s.rgb[0], s.rgb[12]);
    EXPECT_NE(s.rgb[191], 0u); // 64 x 3 columns written,
    EXPECT_EQ(s.rgb[192], 0u); // then black
    std::vector<std::string> rows = StatusRows();
    EXPECT_EQ(rows[1], "(0, 0) + ");
    EXPECT_EQ(rows[3], "(0, 0) - ");
}

TEST_F(Viewer, TwoClicksInOneTurnKeepThePointUnderThePointerClampedOnceAtTheEnd) {
    // 640 x 400 at 1/3 lies whole on the screen, at (0, 0). Two clicks
    // away at (160, 100) go to 1:1 keeping picture point (481.5, 301.5)
    // under the pointer: (321, 201), held at the limits (320, 200). Were
    // 1/2 on the way held to its limits (0, 0), 1:1 would land at (161, 101).
    ViewWithMouse(PictureFile(640, 400),
                  {CharacterKey('-'), CharacterKey('-'), MoveTo(160, 100), Wheel(-2)});
    EXPECT_EQ(Offsets(), (OffsetList{{0, 0}, {320, 200}}));
}

TEST_F(Viewer, EnlargedStepsAreShorterAndTheLadderStopsAtTen) {
    // 3x: steps of 2 and 17; the right limit is 120 - ceil(320 / 3) = 13.
    View(PictureFile(120, 1000), Then(Repeat(CharacterKey('+'), 2), Repeat(kRight, 9)));
    std::vector<int> xs = Steps(0, 12, 2);
    xs.push_back(13);
    EXPECT_EQ(Xs(), xs);
    View(PictureFile(2000, 1000),
         Then(Repeat(CharacterKey('+'), 2), {kCtrlRight, kCtrlRight, kPageDown, kCtrlLeft, kUp}));
    EXPECT_EQ(Last(Offsets()), (std::pair{17, 15}));
    // Eleven + from 1:1: 10x, where + changes nothing and still echoes.
    View(PictureFile(100, 100), Repeat(CharacterKey('+'), 11));
    std::vector<std::string> rows = StatusRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "(0, 0) + "), 11);
    const platform::Screen& s = ViewedLast();
    EXPECT_EQ(s.rgb[0], s.rgb[9 + 320 * 9]); // a 10 x 10 block
    EXPECT_NE(s.rgb[0], s.rgb[40]);          // four picture pixels on
    EXPECT_NE(s.rgb[0], s.rgb[320 * 10]);    // a row further: 100 values on
}

TEST_F(Viewer, NoDisplayMeansExitCodeOneAndNothingChanged) {
    std::string path = PictureFile(320, 200);
    PowerOn({});
    platform::InstallDisplay(nullptr);
    const char* argv[] = {"vistelo", path.c_str()};
    EXPECT_EQ(VisteloMain(2, argv), 1);
    EXPECT_EQ(platform::VideoMode(), 3);
    EXPECT_EQ(platform::BlocksInUse(), 0);
    EXPECT_TRUE(platform::DelaysCalled().empty());
}

} // namespace
