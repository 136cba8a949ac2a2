// The sixel and kitty encoders against the tests' decoders: every pixel of
// a table of frames comes back, at the frame's size and scaled; and where
// the picture goes on terminals of a few sizes.
#include "emulated_pc/mode_shape.h"
#include "pixel_decoders.h"
#include "terminal/kitty_image.h"
#include "terminal/pixel_frame.h"
#include "terminal/sixel.h"

#include <gtest/gtest.h>

#include <functional>

namespace platform {
namespace {

using testing_tty::DecodeSixel;
using testing_tty::KittyTerminal;
using testing_tty::ThroughPercent;

struct FrameCase {
    const char* name;
    int width;
    int height;
    std::function<int(int x, int y)> index;
};

// A palette where no two of the 256 colours are alike, as a DAC gives them
// (6-bit levels made 8-bit).
std::vector<std::uint32_t> DistinctPalette() {
    std::vector<std::uint32_t> palette(256);
    for (int c = 0; c < 256; ++c) {
        auto level = [](int v) { return static_cast<std::uint32_t>((v * 255 + 31) / 63); };
        palette[static_cast<std::size_t>(c)] =
            level(c & 63) << 16 | level((c >> 2) & 63) << 8 | level((c * 7) & 63);
    }
    return palette;
}

struct Frame {
    std::vector<std::uint8_t> index;
    std::vector<std::uint32_t> palette = DistinctPalette();
    IndexedFrame view;
    Frame(const FrameCase& c) {
        // A stride wider than the frame: rows are read from where they start.
        int stride = c.width + 3;
        index.assign(static_cast<std::size_t>(stride) * c.height, 0xEE);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                index[static_cast<std::size_t>(y) * stride + x] =
                    static_cast<std::uint8_t>(c.index(x, y));
            }
        }
        view = IndexedFrame{index.data(), palette.data(), c.width, c.height, stride};
    }
    std::uint32_t rgb(int x, int y) const {
        return palette[index[static_cast<std::size_t>(y) * view.stride + x]];
    }
};

const FrameCase kFrames[] = {
    {"one colour", 320, 192, [](int, int) { return 9; }},
    {"every colour", 64, 48, [](int x, int y) { return (x + 64 * y) % 256; }},
    {"one-pixel stripes across", 40, 30, [](int x, int) { return x % 2 == 0 ? 15 : 0; }},
    {"rows of colours over band edges", 50, 23, [](int, int y) { return (y * 37) % 256; }},
    {"runs across bands", 97, 17,
     [](int x, int y) { return x < 40 ? 1 : (x < 41 ? y : (x + y) / 9 % 3 + 200); }},
    {"odd height, one row", 13, 1, [](int x, int) { return x; }},
    {"odd height, seven rows", 11, 7, [](int x, int y) { return (x * y) % 5; }},
    {"noise", 320, 192,
     [](int x, int y) { return static_cast<int>((x * 2654435761u ^ y * 40503u) >> 7) & 255; }},
};

// Each output pixel is the frame's nearest pixel, at 1:1 and scaled.
TEST(SixelImage, EveryPixelComesBackThroughADecoder) {
    SixelScratch scratch;
    for (const FrameCase& c : kFrames) {
        Frame frame(c);
        for (auto [w, h] : {std::pair{c.width, c.height}, std::pair{c.width * 3, c.height * 3},
                            std::pair{c.width * 2, c.height * 12 / 5}}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << w << " x " << h);
            std::string out;
            AppendSixelImage(frame.view, w, h, out, scratch);
            testing_tty::SixelImage image = DecodeSixel(out);
            ASSERT_TRUE(image.valid);
            EXPECT_EQ(image.aspectNumerator, 1);
            EXPECT_EQ(image.aspectDenominator, 1);
            EXPECT_EQ(image.rasterWidth, w);
            EXPECT_EQ(image.rasterHeight, h);
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    std::uint32_t want =
                        ThroughPercent(frame.rgb(x * c.width / w, y * c.height / h));
                    wrong += image.at(x, y) != want ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            // Registers are the frame's own indices, and only those it uses.
            for (auto [n, rgb] : image.registers) {
                EXPECT_EQ(rgb, ThroughPercent(frame.palette[static_cast<std::size_t>(n)]));
            }
        }
    }
}

TEST(SixelImage, RunsAreCompressed) {
    SixelScratch scratch;
    Frame flat(kFrames[0]);
    std::string out;
    AppendSixelImage(flat.view, 1280, 768, out, scratch);
    // One colour: a run a band, 128 bands.
    EXPECT_LT(out.size(), 128u * 12 + 64);
    EXPECT_GE(DecodeSixel(out).repeats, 128);
}

// At the size it is shown, each pixel the frame's nearest as in the sixel
// images, placed with no box of cells (which would stretch it).
TEST(KittyImage, TheFrameComesBackAtItsShownSizeInChunks) {
    KittyScratch scratch;
    for (const FrameCase& c : kFrames) {
        Frame frame(c);
        for (auto [w, h] : {std::pair{c.width, c.height}, std::pair{c.width * 3, c.height * 3},
                            std::pair{c.width * 2, c.height * 12 / 5}}) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << w << " x " << h);
            std::string out;
            AppendKittyImage(frame.view, w, h, out, scratch);
            KittyTerminal terminal;
            std::size_t at = 0;
            while ((at = out.find("\x1b_", at)) != std::string::npos) {
                std::size_t end = out.find("\x1b\\", at);
                ASSERT_NE(end, std::string::npos);
                terminal.command(std::string_view(out).substr(at + 2, end - at - 2));
                at = end + 2;
            }
            EXPECT_EQ(terminal.errors(), 0);
            EXPECT_LE(terminal.longestChunk(), 4096u);
            ASSERT_EQ(terminal.images().count(kKittyImageId), 1u);
            const testing_tty::KittyImage& image = terminal.images().at(kKittyImageId);
            EXPECT_EQ(image.width, w);
            EXPECT_EQ(image.height, h);
            EXPECT_EQ(image.columns, 0);
            EXPECT_EQ(image.rows, 0);
            EXPECT_TRUE(image.quiet);
            EXPECT_TRUE(image.cursorStays);
            int wrong = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                    std::uint32_t rgb = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
                    wrong += rgb != frame.rgb(x * c.width / w, y * c.height / h) ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            // The delete of every way out takes it away, data and all.
            std::string_view del = kKittyDeleteImage;
            terminal.command(del.substr(2, del.size() - 4));
            EXPECT_EQ(terminal.images().count(kKittyImageId), 0u);
        }
    }
}

TEST(PixelLayout, TheLargestWholeScaleAt4To3AboveTheTextRowCentred) {
    struct Case {
        int columns, rows, cellWidth, cellHeight;
        int width, height, left, top;
    };
    const Case cases[] = {
        // 800 x 480: 320 x 2 is 640 wide, 460 of its 480 rows are the picture.
        {80, 25, 10, 20, 640, 460, 8, 0},
        // 2000 x 1200: 1920 x 1382 would be too tall; 1600 wide.
        {200, 60, 10, 20, 1600, 1152, 20, 0},
        // xterm's 80 x 24 of 6 x 13: 1:1.
        {80, 24, 6, 13, 320, 230, 13, 2},
        // 1280 x 800 of 10 x 20: three times.
        {128, 40, 10, 20, 960, 691, 16, 2},
        // Too small for 1:1: shrunk to fit.
        {40, 12, 6, 13, 198, 142, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.columns << " x " << c.rows);
        PixelLayout l = LayOutPixels(c.columns, c.rows, c.cellWidth, c.cellHeight, kScreenWidth,
                                     kScreenHeight, kScreenHeight - 8);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.left, c.left);
        EXPECT_EQ(l.top, c.top);
        EXPECT_LE(l.top + l.cellRows, c.rows - 1) << "over the text row";
        EXPECT_LE(l.left + l.cellColumns, c.columns);
        EXPECT_EQ(l.text.pictureColumns, 0);
        EXPECT_EQ(l.text.rows, c.rows);
    }
    // The same 2000 x 1200 where the terminal draws images of 1000 x 1000 at
    // the most (xterm's default): three times, centred in the whole area.
    PixelLayout most = LayOutPixels(200, 60, 10, 20, kScreenWidth, kScreenHeight, 192, 1000, 1000);
    EXPECT_EQ(most.width, 960);
    EXPECT_EQ(most.height, 691);
    EXPECT_EQ(most.left, 52);
    EXPECT_EQ(most.top, 12);
    EXPECT_EQ(LayOutPixels(80, 1, 10, 20, kScreenWidth, kScreenHeight, 192).width, 0);
    EXPECT_EQ(LayOutPixels(0, 0, 0, 0, kScreenWidth, kScreenHeight, 192).width, 0);
}

} // namespace
// Each mode in the shape it is shown in everywhere (the window takes the
// same): mode 13h and 640 x 400 with rows 1.2 times as tall as wide, the
// SVGA modes from 640 x 480 on square; at a whole scale, the picture's rows
// their share of the screen's.
TEST(PixelLayout, EachModeInTheShapeItIsShownIn) {
    struct Case {
        int width, height, pictureRows;
        ShownShape shown;
        int scale; // on a terminal of 400 x 200 cells of 10 x 20
    };
    const Case cases[] = {
        {320, 200, 192, {320, 240}, 12},  {640, 400, 384, {640, 480}, 6},
        {640, 480, 464, {640, 480}, 6},   {800, 600, 576, {800, 600}, 5},
        {1024, 768, 752, {1024, 768}, 3}, {1600, 1000, 984, {1600, 1000}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(ShownShapeOf(c.width, c.height), c.shown);
        const PixelLayout l = LayOutPixels(400, 200, 10, 20, c.width, c.height, c.pictureRows);
        EXPECT_EQ(l.width, c.width * c.scale);
        const long rows =
            long{l.width} * c.shown.height * c.pictureRows / (long{c.shown.width} * c.height);
        EXPECT_EQ(l.height, rows);
    }
}

} // namespace platform
