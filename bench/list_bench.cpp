// Making the list of a folder of 10,000 pictures (hard links to one
// 640 x 480 photo-like file, so the folder costs no disk): judging each file
// by its header, as the viewer does, against loading and releasing each
// one, the other honest way to know it can be read. `vs_load_each` is the
// listing's time as a fraction of the loading, both timed in this process.
// `list_bytes` is what the list holds for the 10,000 names, beside
// `picture_bytes`, the one picture in memory while they are viewed.
#include "pictures.h"

#include "pcx/dcx.h"
#include "pcx/pcx.h"
#include "viewer/picture_list.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Folder {
    std::filesystem::path path;
    Folder() {
        path = std::filesystem::temp_directory_path() /
               ("vistelo-list-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        bench::Bytes file = bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, kWidth, kHeight),
                                             kWidth, kHeight);
        std::filesystem::path first = path / "picture 0.pcx";
        std::FILE* fp = std::fopen(first.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), fp);
        std::fclose(fp);
        for (int i = 1; i < kFiles; ++i) {
            std::filesystem::create_hard_link(first,
                                              path / ("picture " + std::to_string(i) + ".pcx"));
        }
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

const Folder& TheFolder() {
    static Folder folder;
    return folder;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Every picture of the list loaded and released, one at a time.
double LoadEachSeconds(const TPictureList& list) {
    auto start = std::chrono::steady_clock::now();
    for (std::int32_t i = 0; i < PictureCount(&list); ++i) {
        FreePCX(LoadDCXPage(PictureName(&list, i), PictureOffset(&list, i)));
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

void BM_ListFolderByHeaders(benchmark::State& state) {
    const std::string folder = TheFolder().path.string();
    TPictureList list;
    InitPictureList(&list);
    AddToPictureList(&list, folder.c_str()); // warm the folder into the cache
    double loadEach = LoadEachSeconds(list);
    double listing = 0;
    std::int64_t listBytes = std::int64_t{list.textSize} + std::int64_t{list.capacity} * 4;
    FreePictureList(&list);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        InitPictureList(&list);
        AddToPictureList(&list, folder.c_str());
        listing += Seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(PictureCount(&list));
        FreePictureList(&list);
    }
    listing /= static_cast<double>(state.iterations());
    state.counters["files"] = kFiles;
    state.counters["load_each_s"] = loadEach;
    state.counters["vs_load_each"] = listing / loadEach;
    state.counters["list_bytes"] = static_cast<double>(listBytes);
    state.counters["picture_bytes"] = kWidth * kHeight;
}
BENCHMARK(BM_ListFolderByHeaders)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
