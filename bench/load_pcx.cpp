// Loads a PCX file with LoadPCX, for timing the reader against other
// decoders.
//   load_pcx FILE              load and exit: 0 if it loaded, 1 if not
//   load_pcx FILE --repeat N   load N times, print the median seconds of a load
//   load_pcx FILE --repeat N --one-thread
//                              the same with the one-thread reader
//   load_pcx FILE --repeat N --side-by-side
//                              both, a load of each in turn: the one-thread
//                              median, then LoadPCX's
//   load_pcx FILE --raw        write the pixels to standard output, row by row
#include "pcx/pcx.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The picture's rows without their padding, one byte a pixel.
void WriteRows(const TPCX* pcx) {
    const std::int32_t stride = pcx->header.BytesPerLine * pcx->header.NPlanes;
    for (int y = 0; y < PCXHeight(pcx); ++y) {
        std::fwrite(pcx->pbits + static_cast<std::int64_t>(y) * stride, 1,
                    static_cast<std::size_t>(PCXWidth(pcx)), stdout);
    }
}

// LoadPCX with the one-thread reader.
TPCX* LoadPCXOnOneThread(const char* filename) {
    std::FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) {
        return nullptr;
    }
    TPCX* pcx = DecodePCXFileOnOneThread(fp);
    std::fclose(fp);
    return pcx;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: load_pcx FILE [--repeat N [--one-thread] | --raw]\n");
        return 2;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[2], "--repeat") == 0) {
        const bool oneThread = argc == 5 && std::strcmp(argv[4], "--one-thread") == 0;
        const bool both = argc == 5 && std::strcmp(argv[4], "--side-by-side") == 0;
        std::vector<double> seconds[2];
        for (int i = 0, n = std::max(1, std::atoi(argv[3])); i < n; ++i) {
            for (int kind = 0; kind < (both ? 2 : 1); ++kind) {
                const bool one = both ? kind == 0 : oneThread;
                auto start = std::chrono::steady_clock::now();
                TPCX* pcx = one ? LoadPCXOnOneThread(argv[1]) : LoadPCX(argv[1]);
                std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                if (pcx == nullptr) {
                    return 1;
                }
                FreePCX(pcx);
                seconds[kind].push_back(took.count());
            }
        }
        for (int kind = 0; kind < (both ? 2 : 1); ++kind) {
            std::sort(seconds[kind].begin(), seconds[kind].end());
            std::printf("%.6f\n", seconds[kind][seconds[kind].size() / 2]);
        }
        return 0;
    }
    TPCX* pcx = LoadPCX(argv[1]);
    if (pcx == nullptr) {
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[2], "--raw") == 0) {
        WriteRows(pcx);
    }
    FreePCX(pcx);
    return 0;
}
