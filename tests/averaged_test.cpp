// Shrunk views against the rule worked out pixel by pixel: each screen
// pixel is the entry nearest to the whole-number mean of the block of
// picture pixels it covers. The shapes pick out each way the blocks are
// summed: 2 x 2 blocks with and without a narrower last one, block sizes
// met in a table or by multiplication, a row of blocks whose widths add up
// as if they were even, and tall blocks.
#include "in_mode13.h"

#include "mode13/mode13.h"
#include "viewer/screen_colours.h"
#include "viewer/showpcx.h"

#include <algorithm>
#include <vector>

namespace {

TScreenColours colours;

struct Picture {
    TPCX pcx{};
    std::vector<byte> pixels;

    Picture(int width, int height) {
        pcx.header.XMax = static_cast<std::int16_t>(width - 1);
        pcx.header.YMax = static_cast<std::int16_t>(height - 1);
        pcx.header.BytesPerLine = static_cast<std::int16_t>(width + (width & 1));
        pcx.header.NPlanes = 1;
        pcx.pal.count = 256;
        for (int e = 0; e < 256; ++e) {
            pcx.pal.entries[e] = TColor{static_cast<byte>(e * 37), static_cast<byte>(e * 91 + 5),
                                        static_cast<byte>(255 - e * 13)};
        }
        pixels.resize(static_cast<std::size_t>(PCXBufferSize(&pcx.header)));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<byte>((i * 131 + i / 7 + i * i / 4093) % 256);
        }
        pcx.pbits = pixels.data();
    }
};

// The screen pixel for picture columns [x0, x1) of rows [y0, y1).
byte MeanOf(const Picture& p, int x0, int x1, int y0, int y1) {
    std::uint32_t sums[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const TColor& c =
                colours.pal.entries[p.pixels[static_cast<std::size_t>(y) * PCXStride(&p.pcx) + x]];
            sums[0] += c.red;
            sums[1] += c.green;
            sums[2] += c.blue;
        }
    }
    const auto n = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
    return NearestEntry(&colours, sums[0] / n, sums[1] / n, sums[2] / n);
}

class Averaged : public InMode13 {
  protected:
    // The frame against `blockOf(i, j)`, which gives the picture span of
    // screen pixel (i, j) or an empty one where nothing is drawn.
    template <class BlockOf> void ExpectMeans(const Picture& p, BlockOf blockOf) {
        for (int j = 0; j < 200; ++j) {
            for (int i = 0; i < 320; ++i) {
                auto [x0, x1, y0, y1] = blockOf(i, j);
                const byte want = x0 < x1 && y0 < y1 ? MeanOf(p, x0, x1, y0, y1) : 0xAB;
                ASSERT_EQ(pDoubleBuffer[j * 320 + i], want) << "screen pixel " << i << ", " << j;
            }
        }
    }
};

struct Span {
    int x0, x1, y0, y1;
};

TEST_F(Averaged, LadderFactorsShowTheMeanOfEachBlock) {
    struct Case {
        int width, height, left, top, zoom;
    };
    const Case cases[] = {
        {641, 401, 0, 0, 2},  // 2 x 2 blocks across the whole screen
        {643, 99, 0, 0, 2},   // a narrower last column and row
        {7, 700, 3, 101, 3},  // widths 3 and 1 as two even ones would add up; last row 2 tall
        {9, 700, 0, 0, 2},    // widths 2, 2, 2, 2, 1
        {1000, 900, 5, 7, 3}, // blocks of 9 pixels
        {2000, 1500, 11, 3, 7}, {3300, 2100, 30, 9, 10}, // blocks of 100: multiplied, not looked up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.left << ","
                                          << c.top << " factor " << c.zoom);
        Picture p(c.width, c.height);
        PrepareScreenColours(&p.pcx, false, &colours);
        ClearScreen(0xAB);
        ShowPCXAveraged(&p.pcx, &colours, static_cast<std::int16_t>(c.left),
                        static_cast<std::int16_t>(c.top), static_cast<std::int16_t>(c.zoom));
        ExpectMeans(p, [&](int i, int j) {
            const int x0 = c.left + i * c.zoom;
            const int y0 = c.top + j * c.zoom;
            return Span{x0, std::min(x0 + c.zoom, c.width), y0, std::min(y0 + c.zoom, c.height)};
        });
    }
}

TEST_F(Averaged, FittedPicturesShowTheMeanOfEachBlock) {
    const std::pair<int, int> sizes[] = {{640, 400}, {1728, 2200}, {1001, 333}, {330, 5000}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        Picture p(width, height);
        PrepareScreenColours(&p.pcx, false, &colours);
        const TFit fit = FitPicture(&p.pcx, 320, 200);
        ASSERT_EQ(fit.enlarge, 0);
        ClearScreen(0xAB);
        ShowPCXFitted(&p.pcx, &colours, &fit);
        ExpectMeans(p, [&](int i, int j) {
            const int si = i - fit.atX;
            const int sj = j - fit.atY;
            if (si < 0 || sj < 0 || si >= fit.width || sj >= fit.height) {
                return Span{0, 0, 0, 0};
            }
            return Span{si * width / fit.width, (si + 1) * width / fit.width,
                        sj * height / fit.height, (sj + 1) * height / fit.height};
        });
    }
}

} // namespace
