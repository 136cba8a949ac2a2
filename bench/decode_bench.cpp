// Decoding speed of the PCX reader on generated pictures, in bytes of
// decoded pixels a second. Each row carries `vs_memcpy`: its speed as a
// fraction of a memcpy of the same number of bytes, timed in the same
// process just before, so the figure holds on a noisy machine.
#include "pictures.h"
#include "support/decode_by_units.h"

#include "pcx/pcx.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{640, 480}, {4096, 4096}, {8000, 6000}};

// One file a kind and size, made the first time it is asked for.
const bench::Bytes& File(bench::Kind kind, Size size) {
    static std::map<std::pair<int, int>, bench::Bytes> files[std::size(bench::kKinds)];
    auto& slot = files[static_cast<int>(kind)][{size.width, size.height}];
    if (slot.empty()) {
        slot = bench::EncodePCX(bench::MakePixels(kind, size.width, size.height), size.width,
                                size.height);
    }
    return slot;
}

// Source and target of the memcpy reference, in one block, the target
// half a page past the end of the source. (Two heap blocks may lie a few
// bytes apart modulo 4 KiB, where glibc's memcpy on some AMD cores runs ten
// times slower; a reference must not depend on such luck.)
struct CopyPair {
    bench::Bytes block;
    std::uint8_t* from;
    std::uint8_t* to;
    explicit CopyPair(std::size_t bytes) : block(2 * bytes + 8192, 1) {
        from = block.data();
        to = from + (bytes + 4095) / 4096 * 4096 + 2048;
    }
};

// Seconds for one memcpy of `bytes` between two buffers already in
// memory: the best of a few.
double MemcpySeconds(std::size_t bytes) {
    static std::map<std::size_t, double> known;
    if (auto it = known.find(bytes); it != known.end()) {
        return it->second;
    }
    CopyPair pair(bytes);
    double best = 1e9;
    for (int i = 0; i < 15; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::memcpy(pair.to, pair.from, bytes);
        benchmark::DoNotOptimize(pair.to);
        benchmark::ClobberMemory();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return known[bytes] = best;
}

// Rows report bytes of decoded pixels a second (decimal units), and
// vs_memcpy: the same speed as a fraction of memcpy's.
void ReportSpeed(benchmark::State& state, std::size_t pixels, std::size_t fileBytes,
                 double seconds) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
    state.counters["bytes_per_second"].oneK = benchmark::Counter::kIs1000;
    double perLoad = seconds / static_cast<double>(state.iterations());
    state.counters["vs_memcpy"] = MemcpySeconds(pixels) / perLoad;
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Decode(benchmark::State& state, TPCX* (*decode)(std::FILE*), bench::Kind kind, Size size) {
    const bench::Bytes& file = File(kind, size);
    std::size_t pixels = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::FILE* fp = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
        TPCX* pcx = decode(fp);
        std::fclose(fp);
        if (pcx == nullptr) {
            state.SkipWithError("the picture did not decode");
            return;
        }
        pixels = static_cast<std::size_t>(PCXBufferSize(&pcx->header));
        benchmark::DoNotOptimize(pcx->pbits[pixels - 1]);
        FreePCX(pcx);
    }
    ReportSpeed(state, pixels, file.size(), SecondsSince(start));
}

// `read` on a real file holding the picture (in the page cache after the
// first pass): it is given the file's path and returns the picture.
template <typename Read>
void TimeOnFile(benchmark::State& state, const bench::Bytes& file, Read read) {
    char path[] = "/tmp/vistelo-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        state.SkipWithError("cannot write the temporary file");
        return;
    }
    close(fd);
    std::size_t pixels = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TPCX* pcx = read(path);
        if (pcx == nullptr) {
            state.SkipWithError("the picture did not load");
            break;
        }
        pixels = static_cast<std::size_t>(PCXBufferSize(&pcx->header));
        benchmark::DoNotOptimize(pcx->pbits[pixels - 1]);
        FreePCX(pcx);
    }
    double seconds = SecondsSince(start);
    unlink(path);
    ReportSpeed(state, pixels, file.size(), seconds);
}

void Load(benchmark::State& state, bench::Kind kind, Size size) {
    TimeOnFile(state, File(kind, size), [](const char* path) { return LoadPCX(path); });
}

// A reader on a stream over a real file, which the shared-out reader reads
// at offsets on its threads.
void DecodeFromFile(benchmark::State& state, TPCX* (*decode)(std::FILE*), bench::Kind kind,
                    Size size) {
    TimeOnFile(state, File(kind, size), [decode](const char* path) {
        std::FILE* fp = std::fopen(path, "rb");
        TPCX* pcx = fp != nullptr ? decode(fp) : nullptr;
        if (fp != nullptr) {
            std::fclose(fp);
        }
        return pcx;
    });
}

void Memcpy(benchmark::State& state, Size size) {
    std::size_t bytes = static_cast<std::size_t>(size.width) * size.height;
    CopyPair pair(bytes);
    for (auto _ : state) {
        std::memcpy(pair.to, pair.from, bytes);
        benchmark::DoNotOptimize(pair.to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["bytes_per_second"].oneK = benchmark::Counter::kIs1000;
}

// The one-thread reader with each way it has on this processor to decode
// 64 bytes at a time: 0 the plain integer code, then those for the
// processor's vector instructions (the last is OnOneThread's).
template <int kWhich> TPCX* DecodeWithChunkLoop(std::FILE* fp) {
    return DecodePCXFileWithChunkLoop(fp, kWhich);
}
constexpr TPCX* (*kChunkLoops[])(std::FILE*) = {DecodeWithChunkLoop<0>, DecodeWithChunkLoop<1>,
                                                DecodeWithChunkLoop<2>};

std::string Name(const char* what, bench::Kind kind, Size size) {
    return std::string(what) + "/" + bench::KindName(kind) + "/" + std::to_string(size.width) +
           "x" + std::to_string(size.height);
}

int RegisterAll() {
    for (Size size : kSizes) {
        benchmark::RegisterBenchmark(
            ("Memcpy/" + std::to_string(size.width) + "x" + std::to_string(size.height)).c_str(),
            Memcpy, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (bench::Kind kind : bench::kKinds) {
            benchmark::RegisterBenchmark(Name("DecodePCXFile", kind, size).c_str(), Decode,
                                         DecodePCXFile, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        // The block decoder held to one thread, beside DecodePCXFile, which
        // shares pictures of 8 MP and more out among the cores it may use.
        for (bench::Kind kind : bench::kKinds) {
            benchmark::RegisterBenchmark(Name("OnOneThread", kind, size).c_str(), Decode,
                                         DecodePCXFileOnOneThread, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (int k = 0; k < PCXChunkLoops() && k < static_cast<int>(std::size(kChunkLoops)); ++k) {
            std::string loop = "ChunkLoop" + std::to_string(k);
            for (bench::Kind kind : bench::kKinds) {
                benchmark::RegisterBenchmark(Name(loop.c_str(), kind, size).c_str(), Decode,
                                             kChunkLoops[k], kind, size)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
        // Both again from a real file.
        for (bench::Kind kind : bench::kKinds) {
            benchmark::RegisterBenchmark(Name("FileDecodePCXFile", kind, size).c_str(),
                                         DecodeFromFile, DecodePCXFile, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(Name("FileOnOneThread", kind, size).c_str(),
                                         DecodeFromFile, DecodePCXFileOnOneThread, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        // The unit-by-unit reader, to show what the block decoder gains.
        for (bench::Kind kind : {bench::Kind::Photo, bench::Kind::Drawing}) {
            benchmark::RegisterBenchmark(Name("DecodePCXFileByUnits", kind, size).c_str(), Decode,
                                         DecodePCXFileByUnits, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (bench::Kind kind : {bench::Kind::Photo, bench::Kind::Drawing}) {
            benchmark::RegisterBenchmark(Name("LoadPCX", kind, size).c_str(), Load, kind, size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return 0;
}

const int registered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
