// Redrawing the screen from a 4096 x 4096 picture at shrink factors 1, 2
// and 10, on the emulated PC (virtual clock, real frames in its video
// memory): ShowPCX alone, the per-pixel form it replaces, and one full
// redraw as the viewer does it between two keys (clear, draw, copy to
// video memory) without the wait for the retrace. Each row carries
// vs_memcpy64k, its time in 64,000-byte memcpys timed in the same run, and
// frame_pct, its share of one 70 Hz frame. RedrawEnlarged is the same full
// redraw at each factor the picture is enlarged by, 2 to 10.
#include "pictures.h"

#include "mode13/mode13.h"
#include "pcx/pcx.h"
#include "emulated_pc/clock.h"
#include "emulated_pc/machine.h"
#include "viewer/showpcx.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kZooms[] = {1, 2, 10};
constexpr double kFrameSeconds = 1.0 / 70;

TPCX* picture = nullptr;

using Draw = void (*)(const TPCX*, std::int16_t, std::int16_t, std::int16_t);

// The window moves by 5 picture pixels between redraws, as the cursor
// keys move it, and wraps before it passes the picture's edge.
struct Pan {
    int zoom, step = 0;
    std::int16_t left() const { return Wrap(step * 5, kSide - kScreenWidth * zoom); }
    std::int16_t top() const { return Wrap(step * 3, kSide - kScreenHeight * zoom); }
    static std::int16_t Wrap(int v, int limit) {
        return static_cast<std::int16_t>(v % (limit + 1));
    }
};

double MemcpyFrameSeconds() {
    static double best = 0;
    if (best == 0) {
        std::vector<byte> frame(kFrameSize, 7);
        best = 1;
        for (int i = 0; i < 200; ++i) {
            auto start = std::chrono::steady_clock::now();
            std::memcpy(pVideoMemory, frame.data(), kFrameSize);
            benchmark::ClobberMemory();
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return best;
}

void Report(benchmark::State& state, double seconds) {
    double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["vs_memcpy64k"] = perCall / MemcpyFrameSeconds();
    state.counters["frame_pct"] = 100 * perCall / kFrameSeconds;
}

// The frames the fast form draws must be those of the per-pixel form.
bool SameFrames(int zoom) {
    std::vector<byte> slow(kFrameSize);
    for (Pan pan{zoom}; pan.step < 40; pan.step += 13) {
        ClearScreen(0);
        ShowPCXPerPixel(picture, pan.left(), pan.top(), static_cast<std::int16_t>(zoom));
        std::memcpy(slow.data(), pDoubleBuffer, kFrameSize);
        ClearScreen(0);
        ShowPCX(picture, pan.left(), pan.top(), static_cast<std::int16_t>(zoom));
        if (std::memcmp(slow.data(), pDoubleBuffer, kFrameSize) != 0) {
            return false;
        }
    }
    return true;
}

// The drawing alone, or a whole redraw: clear, draw, and the copy that
// SwapBuffer makes after its wait.
enum class Measured { Drawing, Redraw };

void Measure(benchmark::State& state, Draw draw, int zoom, Measured measured) {
    if (!SameFrames(zoom)) {
        state.SkipWithError("ShowPCX and the per-pixel form draw different frames");
        return;
    }
    const bool redraw = measured == Measured::Redraw;
    Pan pan{zoom};
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (redraw) {
            ClearScreen(0);
        }
        draw(picture, pan.left(), pan.top(), static_cast<std::int16_t>(zoom));
        if (redraw) {
            std::memcpy(pVideoMemory, pDoubleBuffer, kFrameSize);
        }
        benchmark::ClobberMemory();
        ++pan.step;
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// A full redraw enlarged `enlarge` times, the window moving by the step
// the cursor keys take at that factor, ceil(5 / enlarge).
void MeasureEnlarged(benchmark::State& state, int enlarge) {
    const int step = (5 + enlarge - 1) / enlarge;
    const int limitX = kSide - (kScreenWidth + enlarge - 1) / enlarge;
    const int limitY = kSide - (kScreenHeight + enlarge - 1) / enlarge;
    int moves = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ClearScreen(0);
        ShowPCXEnlarged(picture, static_cast<std::int16_t>(moves * step % (limitX + 1)),
                        static_cast<std::int16_t>(moves * step % (limitY + 1)),
                        static_cast<std::int16_t>(enlarge));
        std::memcpy(pVideoMemory, pDoubleBuffer, kFrameSize);
        benchmark::ClobberMemory();
        ++moves;
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void MemcpyFrame(benchmark::State& state) {
    std::vector<byte> frame(kFrameSize, 7);
    for (auto _ : state) {
        std::memcpy(pVideoMemory, frame.data(), kFrameSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFrameSize);
}

void RegisterAll() {
    benchmark::RegisterBenchmark("Memcpy64000", MemcpyFrame)->Unit(benchmark::kMicrosecond);
    for (int zoom : kZooms) {
        std::string z = "/zoom:" + std::to_string(zoom);
        const struct {
            const char* name;
            Draw draw;
            Measured measured;
        } forms[] = {{"ShowPCX", ShowPCX, Measured::Drawing},
                     {"ShowPCXPerPixel", ShowPCXPerPixel, Measured::Drawing},
                     {"Redraw", ShowPCX, Measured::Redraw},
                     {"RedrawPerPixel", ShowPCXPerPixel, Measured::Redraw}};
        for (const auto& form : forms) {
            benchmark::RegisterBenchmark((form.name + z).c_str(), Measure, form.draw, zoom,
                                         form.measured)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (int enlarge = 2; enlarge <= 10; ++enlarge) {
        benchmark::RegisterBenchmark(("RedrawEnlarged/enlarge:" + std::to_string(enlarge)).c_str(),
                                     MeasureEnlarged, enlarge)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    platform::UseClock(platform::ClockKind::Virtual);
    platform::ResetMachine();
    if (!InitMode13()) {
        std::fprintf(stderr, "redraw_bench: no off-screen frame\n");
        return 1;
    }
    bench::Bytes file =
        bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, kSide, kSide), kSide, kSide);
    std::FILE* fp = fmemopen(file.data(), file.size(), "rb");
    picture = DecodePCXFile(fp);
    std::fclose(fp);
    if (picture == nullptr) {
        std::fprintf(stderr, "redraw_bench: the picture did not decode\n");
        return 1;
    }
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreePCX(picture);
    RestoreOldVideoMode();
    return 0;
}
