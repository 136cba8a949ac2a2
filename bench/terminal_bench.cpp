// Encoding one frame for a terminal that draws real pixels: sixel and
// kitty's protocol, for the sample picture and for noise (no two
// pixels) shown at 1:1, on terminals of 80 x 25 and 200 x 60
// cells of 10 x 20 pixels; and a pan step of the sample in sixel at
// 1280 x 800 pixels (128 x 40 cells). Each row carries bytes (the frame's
// size on the wire) and ms (the time to encode it); ms_memcpy64k times
// 64,000-byte memcpys in the same run, for the ratio. Then bytes a key
// through the whole viewer (terminal_keys.cpp).
#include "pcx/pcx.h"
#include "terminal/kitty_image.h"
#include "terminal/pixel_frame.h"
#include "terminal/sixel.h"
#include "terminal/tty_cells.h"
#include "viewer/showpcx.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::IndexedFrame;
using platform::kPictureRows;
using platform::kScreenHeight;
using platform::kScreenWidth;

struct Frame {
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight);
    std::vector<std::uint32_t> palette = std::vector<std::uint32_t>(256);
    IndexedFrame view() const {
        return IndexedFrame{index.data(), palette.data(), kScreenWidth, kPictureRows, kScreenWidth};
    }
};

std::uint32_t Shown(const TColor& c) {
    auto level = [](int v) { return static_cast<std::uint32_t>(((v >> 2) * 255 + 31) / 63); };
    return level(c.red) << 16 | level(c.green) << 8 | level(c.blue);
}

// The sample as the viewer shows it at 1:1 with its top left corner `left`
// pixels in.
Frame Sample(int left) {
    static TPCX* pcx = LoadPCX(VISTELO_SOURCE_DIR "/examples/sample.pcx");
    Frame f;
    if (pcx == nullptr) {
        return f;
    }
    std::int32_t stride = PCXStride(pcx);
    for (int y = 0; y < kScreenHeight && y < PCXHeight(pcx); ++y) {
        for (int x = 0; x < kScreenWidth && left + x < PCXWidth(pcx); ++x) {
            f.index[static_cast<std::size_t>(y * kScreenWidth + x)] =
                pcx->pbits[static_cast<std::int32_t>(y) * stride + left + x];
        }
    }
    for (int c = 0; c < 256; ++c) {
        f.palette[static_cast<std::size_t>(c)] = Shown(pcx->pal.entries[c]);
    }
    return f;
}

// Every pixel any of the 256 colours (a xorshift's), each colour another.
Frame Noise() {
    Frame f;
    std::uint32_t state = 2463534242u;
    for (std::uint8_t& i : f.index) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        i = static_cast<std::uint8_t>(state >> 24);
    }
    for (int c = 0; c < 256; ++c) {
        f.palette[static_cast<std::size_t>(c)] =
            static_cast<std::uint32_t>(c * 2654435761u >> 8) & 0xFCFCFC;
    }
    return f;
}

double MemcpyMilliseconds() {
    std::vector<char> from(64000, 1);
    std::vector<char> to(64000);
    double best = 1e9;
    for (int i = 0; i < 200; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

enum class Protocol { Sixel, Kitty };

void Encode(benchmark::State& state, Protocol protocol, const Frame& frame, int columns, int rows) {
    platform::PixelLayout layout =
        platform::LayOutPixels(columns, rows, 10, 20, kScreenWidth, kScreenHeight, kPictureRows);
    platform::SixelScratch sixel;
    platform::KittyScratch kitty;
    std::string out;
    IndexedFrame view = frame.view();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        out.clear();
        if (protocol == Protocol::Sixel) {
            platform::AppendSixelImage(view, layout.width, layout.height, out, sixel);
        } else {
            platform::AppendKittyImage(view, layout.width, layout.height, out, kitty);
        }
        benchmark::DoNotOptimize(out.data());
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count() /
                static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["ms"] = ms;
    state.counters["ms_memcpy64k"] = MemcpyMilliseconds();
    state.SetLabel(std::to_string(layout.width) + "x" + std::to_string(layout.height));
}

} // namespace

double FrameBytes(bool kitty, int columns, int rows) {
    platform::PixelLayout layout =
        platform::LayOutPixels(columns, rows, 10, 20, kScreenWidth, kScreenHeight, kPictureRows);
    static const Frame sample = Sample(0);
    std::string out;
    if (kitty) {
        platform::KittyScratch scratch;
        platform::AppendKittyImage(sample.view(), layout.width, layout.height, out, scratch);
    } else {
        platform::SixelScratch scratch;
        platform::AppendSixelImage(sample.view(), layout.width, layout.height, out, scratch);
    }
    return static_cast<double>(out.size());
}

void RegisterBytesAKey();

namespace {

void RegisterAll() {
    static const Frame sample = Sample(0);
    static const Frame panned = Sample(5);
    static const Frame noise = Noise();
    struct Size {
        const char* name;
        int columns, rows;
    };
    const Size sizes[] = {{"80x25", 80, 25}, {"200x60", 200, 60}};
    for (auto [protocol, name] :
         {std::pair{Protocol::Sixel, "Sixel"}, std::pair{Protocol::Kitty, "Kitty"}}) {
        for (auto [picture, frame] : {std::pair{"sample", &sample}, std::pair{"noise", &noise}}) {
            for (const Size& size : sizes) {
                std::string label = std::string(name) + "/" + picture + "/" + size.name;
                benchmark::RegisterBenchmark(label.c_str(), [=](benchmark::State& state) {
                    Encode(state, protocol, *frame, size.columns, size.rows);
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
    // One step to the right (5 pixels) of the sample at 1280 x 800.
    benchmark::RegisterBenchmark("Sixel/sample-pan-step/128x40", [](benchmark::State& state) {
        Encode(state, Protocol::Sixel, panned, 128, 40);
    })->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    RegisterAll();
    RegisterBytesAKey();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
