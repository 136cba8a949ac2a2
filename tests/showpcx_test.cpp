// Drawing a window of a picture into the frame: the cases that pin the
// behaviour, and the fast form against the per-pixel form over a table.
#include "in_mode13.h"

#include "mode13/mode13.h"
#include "pcx_bytes.h"
#include "viewer/showpcx.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_pcx::Bytes;

// A picture record made in memory: width x height pixels stored at
// `stride` bytes a line (one plane), pixel (x, y) = f(x, y).
struct TestPicture {
    TPCX pcx{};
    std::vector<byte> pixels;

    TestPicture(int width, int height, int stride, int planes = 1) {
        pcx.header.XMax = static_cast<std::int16_t>(width - 1);
        pcx.header.YMax = static_cast<std::int16_t>(height - 1);
        pcx.header.BytesPerLine = static_cast<std::int16_t>(stride);
        pcx.header.NPlanes = static_cast<byte>(planes);
        pcx.pal.count = 256;
        std::int32_t size = PCXBufferSize(&pcx.header);
        pixels.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<byte>((i * 131 + i / 7) % 251 + 1); // never 0
        }
        pcx.pbits = pixels.data();
    }
    byte at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * PCXStride(&pcx) + x)];
    }
};

class ShowPcx : public InMode13 {
  protected:
    byte screen(int x, int y) const { return pDoubleBuffer[y * 320 + x]; }
    // Columns [0, w) of rows [0, h) written (non-zero), nothing else.
    void ExpectWrittenArea(int w, int h) const {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                ASSERT_EQ(screen(x, y) != 0, x < w && y < h) << x << ", " << y;
            }
        }
    }
};

TEST_F(ShowPcx, ScreenSizedPictureIsCopiedByteForByte) {
    TestPicture p(320, 200, 320);
    ShowPCX(&p.pcx, 0, 0, 1);
    EXPECT_EQ(0, std::memcmp(pDoubleBuffer, p.pixels.data(), 64000));
}

TEST_F(ShowPcx, SmallPictureWritesOnlyWhereItLands) {
    TestPicture p(100, 50, 100);
    ShowPCX(&p.pcx, 0, 0, 1);
    ExpectWrittenArea(100, 50);
    EXPECT_EQ(screen(99, 49), p.at(99, 49));
}

TEST_F(ShowPcx, LastPixelOfEachBlockWins) {
    TestPicture big(640, 400, 640);
    ShowPCX(&big.pcx, 0, 0, 2);
    ExpectWrittenArea(320, 200);
    EXPECT_EQ(screen(0, 0), big.at(1, 1));
    EXPECT_EQ(screen(319, 199), big.at(639, 399));

    ClearScreen(0);
    TestPicture small(3, 3, 4); // padded to an even line length
    ShowPCX(&small.pcx, 0, 0, 2);
    EXPECT_EQ(screen(0, 0), small.at(1, 1));
    EXPECT_EQ(screen(1, 0), small.at(2, 1));
    EXPECT_EQ(screen(0, 1), small.at(1, 2));
    EXPECT_EQ(screen(1, 1), small.at(2, 2));
    ExpectWrittenArea(2, 2);
}

TEST_F(ShowPcx, OffsetsPastThePictureDrawNothing) {
    TestPicture p(400, 300, 400);
    for (auto [left, top] : {std::pair{400, 0}, std::pair{0, 300}, std::pair{5000, 5000}}) {
        ShowPCX(&p.pcx, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), 1);
        ExpectWrittenArea(0, 0);
    }
    ShowPCX(&p.pcx, 390, 295, 1); // a corner: 10 x 5 pixels
    ExpectWrittenArea(10, 5);
    EXPECT_EQ(screen(0, 0), p.at(390, 295));
}

TEST_F(ShowPcx, PaddedLinesAreDrawnStraight) {
    // An odd width stored at an even stride: each screen row starts with
    // its own picture row, not one that leans by a byte a line.
    TestPicture p(321, 201, 322);
    ShowPCX(&p.pcx, 0, 0, 1);
    for (int y = 0; y < 200; ++y) {
        ASSERT_EQ(0, std::memcmp(pDoubleBuffer + y * 320, &p.pixels[y * 322u], 320)) << y;
    }
    // And a 24-bit-style stride of BytesPerLine x NPlanes.
    ClearScreen(0);
    TestPicture planes(100, 10, 100, 3);
    ShowPCX(&planes.pcx, 0, 0, 1);
    EXPECT_EQ(screen(0, 1), planes.pixels[300]);
}

TEST_F(ShowPcx, OddWidthFileFromAnotherProgramIsDrawnStraight) {
    // 435 x 353 stored at 436 bytes a line; every screen row must equal
    // the picture row as Pillow decodes it.
    const std::string base = std::string(VISTELO_TEST_DATA) + "/image-rs-256-palette";
    TPCX* pcx = LoadPCX((base + ".pcx").c_str());
    ASSERT_NE(pcx, nullptr);
    ASSERT_EQ(pcx->header.BytesPerLine, 436);
    std::FILE* f = std::fopen((base + ".pixels").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<byte> pillow(435 * 353);
    ASSERT_EQ(std::fread(pillow.data(), 1, pillow.size(), f), pillow.size());
    std::fclose(f);
    ShowPCX(pcx, 100, 150, 1);
    for (int y = 0; y < 200; ++y) {
        ASSERT_EQ(0, std::memcmp(pDoubleBuffer + y * 320, &pillow[(150 + y) * 435u + 100], 320))
            << "row " << y;
    }
    FreePCX(pcx);
}

TEST_F(ShowPcx, PixelsBeyondTheBufferAreNeverRead) {
    // BytesPerLine 8 for a picture 40 wide: the buffer ends long before
    // the last rows' pixels; those stay as the frame held them.
    TestPicture p(40, 10, 8);
    ClearScreen(0xEE);
    ShowPCX(&p.pcx, 0, 0, 1);
    EXPECT_EQ(screen(0, 0), p.pixels[0]);
    EXPECT_EQ(screen(15, 0), p.pixels[15]); // row 0 reads on into row 1's bytes
    EXPECT_EQ(screen(39, 0), p.pixels[39]);
    EXPECT_EQ(screen(39, 5), p.pixels[79]); // 5 x 8 + 39: the last byte
    EXPECT_EQ(screen(32, 6), 0xEE);         // 6 x 8 + 32 = 80: past the end
    EXPECT_EQ(screen(0, 9), p.pixels[72]);
    EXPECT_EQ(screen(8, 9), 0xEE);
    EXPECT_EQ(screen(0, 10), 0xEE); // below the picture
}

// The fast form must leave exactly the frame the per-pixel form leaves.
TEST_F(ShowPcx, FastFormMatchesPerPixelForm) {
    struct Shape {
        int width, height, stride, planes;
    };
    const Shape shapes[] = {
        {320, 200, 320, 1}, {321, 201, 322, 1},    {1, 1, 2, 1},        {1000, 3, 1000, 1},
        {3, 1000, 4, 1},    {640, 400, 640, 1},    {999, 777, 1000, 1}, {100, 50, 100, 3},
        {40, 10, 8, 1},     {3300, 2100, 3300, 1}, {50, 50, 0, 1},
    };
    const std::pair<int, int> offsets[] = {{0, 0},     {5, 0},       {0, 5},        {55, 45},
                                           {315, 195}, {2995, 1905}, {32760, 32760}};
    std::vector<byte> expected(64000);
    for (const Shape& s : shapes) {
        TestPicture p(s.width, s.height, s.stride, s.planes);
        for (auto [left, top] : offsets) {
            for (int zoom = 1; zoom <= 10; ++zoom) {
                SCOPED_TRACE(::testing::Message()
                             << s.width << "x" << s.height << " stride " << s.stride << " at "
                             << left << "," << top << " factor " << zoom);
                auto l = static_cast<std::int16_t>(left);
                auto t = static_cast<std::int16_t>(top);
                auto z = static_cast<std::int16_t>(zoom);
                ClearScreen(0xAB);
                ShowPCXPerPixel(&p.pcx, l, t, z);
                std::memcpy(expected.data(), pDoubleBuffer, 64000);
                ClearScreen(0xAB);
                ShowPCX(&p.pcx, l, t, z);
                ASSERT_EQ(0, std::memcmp(expected.data(), pDoubleBuffer, 64000));
            }
        }
    }
}

// Enlarged, each picture pixel fills its block; written here pixel by
// pixel from the rule, against the same shapes and offsets.
TEST_F(ShowPcx, EnlargedFillsBlocksWherePicturePixelsLand) {
    struct Shape {
        int width, height, stride, planes;
    };
    const Shape shapes[] = {
        {320, 200, 320, 1}, {64, 64, 64, 1}, {1, 1, 2, 1},   {33, 21, 34, 1},
        {100, 50, 100, 3},  {40, 10, 8, 1},  {50, 50, 0, 1}, {3300, 2100, 3300, 1},
    };
    const std::pair<int, int> offsets[] = {{0, 0}, {5, 3}, {31, 20}, {63, 63}, {3280, 2090}};
    std::vector<byte> expected(64000);
    for (const Shape& s : shapes) {
        TestPicture p(s.width, s.height, s.stride, s.planes);
        const std::int64_t size = PCXBufferSize(&p.pcx.header);
        for (auto [left, top] : offsets) {
            for (int m = 1; m <= 10; ++m) {
                SCOPED_TRACE(::testing::Message()
                             << s.width << "x" << s.height << " stride " << s.stride << " at "
                             << left << "," << top << " enlarged " << m);
                for (int sy = 0; sy < 200; ++sy) {
                    for (int sx = 0; sx < 320; ++sx) {
                        int px = left + sx / m;
                        int py = top + sy / m;
                        std::int64_t index = std::int64_t{py} * PCXStride(&p.pcx) + px;
                        bool lands = px < s.width && py < s.height && index < size;
                        expected[sy * 320 + sx] =
                            lands ? p.pixels[static_cast<std::size_t>(index)] : 0xAB;
                    }
                }
                ClearScreen(0xAB);
                ShowPCXEnlarged(&p.pcx, static_cast<std::int16_t>(left),
                                static_cast<std::int16_t>(top), static_cast<std::int16_t>(m));
                ASSERT_EQ(0, std::memcmp(expected.data(), pDoubleBuffer, 64000));
            }
        }
        // At factor 1 the two forms agree.
        ClearScreen(0xAB);
        ShowPCX(&p.pcx, 0, 0, 1);
        std::memcpy(expected.data(), pDoubleBuffer, 64000);
        ClearScreen(0xAB);
        ShowPCXEnlarged(&p.pcx, 0, 0, 1);
        ASSERT_EQ(0, std::memcmp(expected.data(), pDoubleBuffer, 64000)) << s.width;
    }
}

TEST_F(ShowPcx, EnlargedSmallPictureIsBlocksInTheCorner) {
    TestPicture p(3, 2, 4);
    ShowPCXEnlarged(&p.pcx, 0, 0, 10);
    ExpectWrittenArea(30, 20);
    EXPECT_EQ(screen(9, 9), p.at(0, 0));
    EXPECT_EQ(screen(10, 9), p.at(1, 0));
    EXPECT_EQ(screen(29, 19), p.at(2, 1));
    for (int m : {0, 11, -3}) {
        ClearScreen(0);
        ShowPCXEnlarged(&p.pcx, 0, 0, static_cast<std::int16_t>(m));
        ExpectWrittenArea(0, 0);
    }
}

TEST_F(ShowPcx, PictureOfNoSizeDrawsNothing) {
    TestPicture p(10, 10, 10);
    p.pcx.header.XMax = -1; // width 0
    ShowPCX(&p.pcx, 0, 0, 1);
    ExpectWrittenArea(0, 0);
    p.pcx.header.XMax = 9;
    p.pcx.header.YMax = -5; // height -4
    ShowPCX(&p.pcx, 0, 0, 1);
    ExpectWrittenArea(0, 0);
}

} // namespace
