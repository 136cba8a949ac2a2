// The reduction of 24-bit pictures to 256 colours counts a small picture's
// colours without the histogram of the whole colour cube. Both ways of
// counting must give the same pixels and palette, byte for byte: the cells
// must come out in the same order with the same sums, or the cuts and the
// means that follow drift apart.
#include "heap_checked.h"

#include "convert/quantize.h"
#include "emulated_pc/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Picture {
    std::string name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerLine;
    std::int32_t planes;
    std::vector<byte> bits;
};

// Colours drawn from `palette` (all 24-bit colours where it is empty), the
// bytes past the width of a line and any fourth plane filled too, so that
// reading them would show.
Picture Make(const std::string& name, std::int32_t width, std::int32_t height,
             std::int32_t bytesPerLine, std::int32_t planes,
             const std::vector<std::uint32_t>& palette, std::uint32_t seed) {
    Picture p{name, width, height, bytesPerLine, planes, {}};
    p.bits.resize(static_cast<std::size_t>(height) * planes * bytesPerLine);
    std::mt19937 rng(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < bytesPerLine; ++x) {
            const std::uint32_t c = palette.empty() ? static_cast<std::uint32_t>(rng())
                                                    : palette[rng() % palette.size()];
            for (std::int32_t k = 0; k < planes; ++k) {
                const int shift = k < 3 ? 16 - 8 * k : 24;
                p.bits[(static_cast<std::size_t>(y) * planes + k) * bytesPerLine + x] =
                    static_cast<byte>(c >> shift);
            }
        }
    }
    return p;
}

// A smooth picture, as photographs are: neighbouring cells, many pixels
// each, with every low bit in use.
Picture Gradient(const std::string& name, std::int32_t width, std::int32_t height) {
    Picture p{name, width, height, width, 3, {}};
    p.bits.resize(static_cast<std::size_t>(height) * 3 * width);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const int v[3] = {x * 255 / width, y * 255 / height, (x + 2 * y) & 255};
            for (int k = 0; k < 3; ++k) {
                p.bits[(static_cast<std::size_t>(y) * 3 + k) * width + x] = static_cast<byte>(v[k]);
            }
        }
    }
    return p;
}

std::vector<std::uint32_t> RandomColours(int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(count));
    for (auto& c : colours) {
        c = static_cast<std::uint32_t>(rng());
    }
    return colours;
}

std::vector<Picture> Pictures() {
    constexpr auto kSwitch = static_cast<std::int32_t>(kQuantizeSparsePixels);
    return {
        Make("one pixel", 1, 1, 1, 3, {}, 1),
        Make("two colours", 16, 16, 16, 3, {0x000000, 0xFFFFFF}, 2),
        Make("one cell, its low bits differing", 8, 8, 8, 3, {0x404040, 0x414243, 0x434343}, 3),
        Make("few colours, short lines", 40, 30, 33, 3, RandomColours(12, 4), 5),
        Make("few colours, four planes", 32, 32, 32, 4, RandomColours(40, 6), 7),
        Make("about 256 colours", 64, 64, 64, 3, RandomColours(256, 8), 9),
        Make("more colours than the table", 90, 70, 91, 3, RandomColours(3000, 10), 11),
        Make("every pixel its own colour", 128, 100, 128, 3, {}, 12),
        Make("at the switch-over", 128, kSwitch / 128, 128, 3, {}, 13),
        Make("one pixel past it", kSwitch + 1, 1, kSwitch + 1, 3, {}, 14),
        Make("at it, short lines", 256, kSwitch / 256, 200, 3, RandomColours(5000, 15), 16),
        Gradient("smooth", 160, 100),
        Gradient("smooth, at the switch-over", 128, kSwitch / 128),
    };
}

struct Result {
    bool done;
    std::vector<byte> pixels;
    TPalette pal;
};

Result Reduce(const Picture& p, TQuantize how, TColourCount counting) {
    const TPlanes planes{p.bits.data(), p.width, p.height, p.bytesPerLine, p.planes};
    Result r{false, std::vector<byte>(static_cast<std::size_t>(p.width) * p.height), {}};
    r.done = QuantizeRGBCounted(&planes, how, counting, r.pixels.data(), &r.pal);
    return r;
}

void ExpectSame(const Result& a, const Result& b) {
    ASSERT_TRUE(a.done);
    ASSERT_TRUE(b.done);
    EXPECT_EQ(a.pal.count, b.pal.count);
    EXPECT_EQ(std::memcmp(a.pal.entries, b.pal.entries, sizeof a.pal.entries), 0)
        << "the palettes differ";
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        differing += a.pixels[i] != b.pixels[i];
    }
    EXPECT_EQ(differing, 0u) << "of " << a.pixels.size() << " pixels";
}

class QuantizeCounting : public HeapChecked {};

TEST_F(QuantizeCounting, BothWaysGiveTheSamePixelsAndPalette) {
    for (const Picture& p : Pictures()) {
        for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
            SCOPED_TRACE(p.name + (how == kQuantizeDiffuse ? ", diffused" : ", nearest"));
            const Result dense = Reduce(p, how, kCountDense);
            ExpectSame(dense, Reduce(p, how, kCountSparse));
            ExpectSame(dense, Reduce(p, how, kCountByPicture));
        }
    }
}

// Either way, every allocation can fail: the reduction then says so and
// gives back what it had.
TEST_F(QuantizeCounting, ShortMemoryEitherWay) {
    const Picture p = Make("few colours", 20, 10, 20, 3, RandomColours(30, 17), 18);
    for (TColourCount counting : {kCountSparse, kCountDense}) {
        for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
            SCOPED_TRACE(std::to_string(counting) + " " + std::to_string(how));
            int failures = 0;
            for (int n = 0;; ++n) {
                platform::FailAllocation(n);
                const Result r = Reduce(p, how, counting);
                const int made = platform::AllocationsMade();
                platform::FailAllocation(-1);
                EXPECT_EQ(platform::BlocksInUse(), 0);
                if (r.done) {
                    EXPECT_EQ(n, made) << "reduced although allocation " << n << " failed";
                    break;
                }
                ++failures;
                ASSERT_LT(n, 10);
            }
            EXPECT_GE(failures, 3);
        }
    }
}

} // namespace
