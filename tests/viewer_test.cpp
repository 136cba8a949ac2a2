// The whole viewer from key scripts on the emulated PC: command line,
// start-up, the keys, the status row, and the way out.
#include "emulated_pc.h"

#include "mode13/mode13.h"
#include "pcx_bytes.h"
#include "viewer/vistelo.h"

#include <algorithm>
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
              "Uso: vistelo arquivo.pcx\n"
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
TEST_F(Viewer, FurtherArgumentsAreFurtherPictures) {
    std::string good = PictureFile(320, 200);
    PowerOn({kEscKey});
    const char* argv[] = {"vistelo", good.c_str(), "/no/such/file.pcx", "more"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(VisteloMain(4, argv), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "vistelo: /no/such/file.pcx: Erro na leitura do arquivo.\n"
              "vistelo: more: Erro na leitura do arquivo.\n");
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

TEST_F(Viewer, RightPassesTheEdgeByLessThanAStep) {
    View(PictureFile(322, 200), Repeat(kRight, 3));
    EXPECT_EQ(Xs(), (std::vector<int>{0, 5}));
    // The last 3 screen columns are past the picture: colour 0, black.
    const platform::Screen s = Last(display->shown()).screen;
    for (int x = 317; x < 320; ++x) {
        EXPECT_EQ(s.rgb[100 * 320 + x], 0u) << x;
    }
    EXPECT_NE(s.rgb[100 * 320 + 316], 0u);
}

TEST_F(Viewer, PageDownOnce) {
    View(PictureFile(320, 230), Repeat(kPageDown, 3));
    EXPECT_EQ(Offsets(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 50}}));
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
    View(PictureFile(320, 200), {CharacterKey('+'), kLeft, kUp, kPageUp, kCtrlLeft, kRight, kDown,
                                 kPageDown, kCtrlRight, kHome, CharacterKey('a')});
    std::vector<std::string> rows = StatusRows();
    std::vector<std::string> expected = {"(0, 0)", "(0, 0) + ",  "(0, 0)", "(0, 0) < ",
                                         "(0, 0)", "(0, 0) ^ ",  "(0, 0)", "(0, 0) ^^ ",
                                         "(0, 0)", "(0, 0) << ", "(0, 0)", "(0, 0) > ",
                                         "(0, 0)", "(0, 0) v ",  "(0, 0)", "(0, 0) vv ",
                                         "(0, 0)", "(0, 0) >> ", "(0, 0)"};
    EXPECT_EQ(rows, expected); // Home and "a" echo nothing
}

TEST_F(Viewer, ZoomStaysBetweenOneAndTen) {
    // 3200 x 2000 fills the screen at every factor; at factor f the screen
    // shows picture pixel (f - 1, f - 1) at its top left.
    View(PictureFile(3200, 2000), Then(Repeat(CharacterKey('-'), 11), {CharacterKey('+')}));
    // The screen each key was read on shows the bare offset line; its top
    // left pixel is picture pixel (f - 1, f - 1) at factor f, value
    // ((f - 1) x 3201) % 255 + 1 at a stride of 3200.
    std::vector<std::uint32_t> corners;
    for (const auto& s : display->shown()) {
        if (RowText(s) == "(0, 0)" && corners.size() < 13) {
            corners.push_back(s.screen.rgb[0]);
        }
    }
    auto colourAtFactor = [](int f) {
        int value = (f - 1) * 3201 % 255 + 1;
        TColor c{static_cast<byte>(value), static_cast<byte>(255 - value),
                 static_cast<byte>(value / 2)};
        return (std::uint32_t{platform::Expand6To8(c.red >> 2)} << 16) |
               (std::uint32_t{platform::Expand6To8(c.green >> 2)} << 8) |
               platform::Expand6To8(c.blue >> 2);
    };
    std::vector<std::uint32_t> wanted;
    for (int f : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 9}) {
        wanted.push_back(colourAtFactor(f));
    }
    EXPECT_EQ(corners, wanted);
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
    // 1000 wide at factor 2 covers 640 picture pixels: the window may go
    // right while x < 360, so Ctrl+Right reaches 400 and the right edge.
    View(PictureFile(1000, 400), Then({CharacterKey('-')}, Repeat(kCtrlRight, 10)));
    EXPECT_EQ(Xs(), Steps(0, 400, 50));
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
