// Redrawing the screen from a 4096 x 4096 picture at shrink factors 1, 2
// and 10, on the emulated PC (virtual clock, real frames in its video
// memory): ShowPCX alone, the per-pixel form it replaces, and one full
// redraw as the viewer does it between two keys (clear, draw, copy to
// video memory) without the wait for the retrace. Each row carries
// vs_memcpy64k, its time in 64,000-byte memcpys timed in the same run, and
// frame_pct, its share of one 70 Hz frame. RedrawEnlarged is the same full
// redraw at each factor the picture is enlarged by, 2 to 10.
//
// Svga1280x1024/...: the same full redraws in VESA mode 107h, the frame's
// copy going through window A bank by bank (4F05h), at factors 1, 2 and 10
// and enlarged 2 and 10 times; ModeSwitch107h: into mode 107h and back to
// mode 13h, a new frame each way (half a pair is one switch), with what the
// SVGA mode holds on the heap beyond mode 13h's (heap_MiB: the off-screen
// frame, the card's memory, what the machine keeps to tell a change, the
// RGB screen it presents).
//
// Averaged/...: shrunk views as the viewer draws them, each screen pixel the
// mean of the picture pixels it covers in the nearest entry of the colours
// PrepareScreenColours makes, full redraws in mode 107h: a 1728 x 2200 fax
// page (two colours) fitted into 1280 x 1024, and an 8000 x 6000 photo
// shrunk by 2, each beside the dropping form (ShowPCX) at factor 2 on the
// same picture; ScreenColours/...: the colours and their map, made once a
// picture.
#include "pictures.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/machine.h"
#include "mode13/mode13.h"
#include "mode13/svga.h"
#include "pcx/pcx.h"
#include "viewer/screen_colours.h"
#include "viewer/showpcx.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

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

// A display that shows nothing and can show 1280 x 1024: the BIOS then
// lists mode 107h.
class NoDisplay final : public platform::Display {
  public:
    bool open() override { return true; }
    void close() override {}
    void present(const platform::Screen&) override {}
    platform::ScreenCapacity capacity() const override { return {1280, 1024}; }
    void poll(platform::KeyQueue&) override {}
    void wait(platform::TimePoint) override {}
};

constexpr std::uint16_t kMode107 = 0x107;

// A full redraw in mode 107h: clear, draw, and the copy SwapBuffer makes
// through the banks after its wait. `enlarge` 1 draws shrunk by `zoom`.
void MeasureSvga(benchmark::State& state, int zoom, int enlarge) {
    if (!SetScreenMode(kMode107) || screenWidth != 1280) {
        state.SkipWithError("no mode 107h with a frame");
        SetScreenMode(kMode13);
        return;
    }
    const std::int32_t frame = std::int32_t{screenWidth} * screenHeight;
    const int covered = enlarge > 1 ? 1 : zoom;
    const int step = enlarge > 1 ? (5 + enlarge - 1) / enlarge : 5;
    // At factor 10 the screen covers more than the picture: it stays put.
    const int limitX =
        std::max(0, kSide - (enlarge > 1 ? (1280 + enlarge - 1) / enlarge : 1280 * covered));
    const int limitY =
        std::max(0, kSide - (enlarge > 1 ? (1024 + enlarge - 1) / enlarge : 1024 * covered));
    int moves = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto x = static_cast<std::int16_t>(moves * step % (limitX + 1));
        auto y = static_cast<std::int16_t>(moves * step % (limitY + 1));
        ClearScreen(0);
        if (enlarge > 1) {
            ShowPCXEnlarged(picture, x, y, static_cast<std::int16_t>(enlarge));
        } else {
            ShowPCX(picture, x, y, static_cast<std::int16_t>(zoom));
        }
        CopyToBanks(0, pDoubleBuffer, frame);
        benchmark::ClobberMemory();
        ++moves;
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    SetScreenMode(kMode13);
}

TPCX* Decoded(const bench::Bytes& pixels, int width, int height) {
    bench::Bytes file = bench::EncodePCX(pixels, width, height);
    std::FILE* fp = fmemopen(file.data(), file.size(), "rb");
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}

// A fax page: black text lines on white, two palette entries.
TPCX* FaxPage() {
    constexpr int kWidth = 1728;
    constexpr int kHeight = 2200;
    bench::Bytes pixels(std::size_t{kWidth} * kHeight, 1);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bool line = y % 40 < 24 && x > 100 && x < kWidth - 100;
            bool ink = line && ((x * 7 + y * 3) % 11 < 4 || (x / 9 + y / 6) % 5 == 0);
            pixels[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                ink ? 0 : 1;
        }
    }
    TPCX* pcx = Decoded(pixels, kWidth, kHeight);
    if (pcx != nullptr) {
        pcx->pal.count = 2;
        pcx->pal.entries[0] = TColor{0, 0, 0};
        pcx->pal.entries[1] = TColor{255, 255, 255};
    }
    return pcx;
}

TPCX* faxPage = nullptr;
TPCX* bigPhoto = nullptr;

enum class Shrunk { Fitted, AveragedBy2, DroppedBy2 };

// A full redraw in mode 107h of `pcx` shrunk as `how` says.
void MeasureShrunk(benchmark::State& state, TPCX** picked, Shrunk how) {
    TPCX* pcx = *picked;
    if (pcx == nullptr || !SetScreenMode(kMode107) || screenWidth != 1280) {
        state.SkipWithError("no picture, or no mode 107h with a frame");
        SetScreenMode(kMode13);
        return;
    }
    PrepareScreenColours(pcx, false, &screenColours);
    const TFit fit = FitPicture(pcx, screenWidth, screenHeight);
    const std::int32_t frame = std::int32_t{screenWidth} * screenHeight;
    const int limitX = std::max(0, PCXWidth(pcx) - 2 * 1280);
    const int limitY = std::max(0, PCXHeight(pcx) - 2 * 1024);
    int moves = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto x = static_cast<std::int16_t>(moves * 5 % (limitX + 1));
        auto y = static_cast<std::int16_t>(moves * 5 % (limitY + 1));
        ClearScreen(screenColours.black);
        if (how == Shrunk::Fitted) {
            ShowPCXFitted(pcx, &screenColours, &fit);
        } else if (how == Shrunk::AveragedBy2) {
            ShowPCXAveraged(pcx, &screenColours, x, y, 2);
        } else {
            ShowPCX(pcx, x, y, 2);
        }
        CopyToBanks(0, pDoubleBuffer, frame);
        benchmark::ClobberMemory();
        ++moves;
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    SetScreenMode(kMode13);
}

void MeasureScreenColours(benchmark::State& state, TPCX** picked) {
    if (*picked == nullptr) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state) {
        PrepareScreenColours(*picked, false, &screenColours);
        benchmark::ClobberMemory();
    }
}

// The heap in use, the blocks malloc maps on their own (large ones) included.
double HeapMiB() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void ModeSwitch(benchmark::State& state) {
    // Google Benchmark calls this more than once; the machine keeps what
    // it presented last, so the heap before is the first call's.
    static const double before = HeapMiB();
    double most = 0;
    for (auto _ : state) {
        SetScreenMode(kMode107);
        ClearScreen(1);
        SwapBuffer();
        platform::PresentIfChanged(); // the new mode's screen, as the display is given it
        most = std::max(most, HeapMiB() - before);
        SetScreenMode(kMode13);
    }
    state.counters["heap_MiB"] = most;
    state.counters["frame_MiB"] = 1280.0 * 1024 / (1024.0 * 1024.0);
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
    // First of the SVGA ones: the heap as mode 13h alone left it.
    // Each iteration is two switches: into mode 107h and back.
    benchmark::RegisterBenchmark("ModeSwitch107h", ModeSwitch)->Unit(benchmark::kMillisecond);
    for (int zoom : kZooms) {
        benchmark::RegisterBenchmark(("Svga1280x1024/zoom:" + std::to_string(zoom)).c_str(),
                                     MeasureSvga, zoom, 1)
            ->Unit(benchmark::kMicrosecond);
    }
    for (int enlarge : {2, 10}) {
        benchmark::RegisterBenchmark(("Svga1280x1024/enlarge:" + std::to_string(enlarge)).c_str(),
                                     MeasureSvga, 1, enlarge)
            ->Unit(benchmark::kMicrosecond);
    }
    const struct {
        const char* name;
        TPCX** picture;
        Shrunk how;
    } shrunk[] = {{"Averaged/fax1728x2200/fitted", &faxPage, Shrunk::Fitted},
                  {"Averaged/fax1728x2200/zoom:2", &faxPage, Shrunk::AveragedBy2},
                  {"Dropped/fax1728x2200/zoom:2", &faxPage, Shrunk::DroppedBy2},
                  {"Averaged/photo8000x6000/zoom:2", &bigPhoto, Shrunk::AveragedBy2},
                  {"Dropped/photo8000x6000/zoom:2", &bigPhoto, Shrunk::DroppedBy2}};
    for (const auto& row : shrunk) {
        benchmark::RegisterBenchmark(row.name, MeasureShrunk, row.picture, row.how)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("ScreenColours/fax1728x2200", MeasureScreenColours, &faxPage)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ScreenColours/photo8000x6000", MeasureScreenColours, &bigPhoto)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    platform::UseClock(platform::ClockKind::Virtual);
    platform::ResetMachine();
    platform::InstallDisplay(std::make_unique<NoDisplay>());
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
    faxPage = FaxPage();
    bigPhoto = Decoded(bench::MakePixels(bench::Kind::Photo, 8000, 6000), 8000, 6000);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreePCX(picture);
    FreePCX(faxPage);
    FreePCX(bigPhoto);
    RestoreOldVideoMode();
    return 0;
}
