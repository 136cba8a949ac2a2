// Writes the benchmark pictures as PCX files:
//   make_pictures DIR KIND WIDTH HEIGHT   -> DIR/KIND-WIDTHxHEIGHT.pcx
// KIND is photo, photo-high, drawing, literals or runs1. Prints the path and size.
#include "pictures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    bench::Kind kind;
    if (argc != 5 || !bench::KindFromName(argv[2], &kind)) {
        std::fprintf(stderr,
                     "usage: make_pictures DIR photo|photo-high|drawing|literals|runs1 WIDTH HEIGHT\n");
        return 2;
    }
    int width = std::atoi(argv[3]);
    int height = std::atoi(argv[4]);
    if (width < 1 || height < 1 || width > 32766 || height > 32767) {
        std::fprintf(stderr, "make_pictures: size out of range\n");
        return 2;
    }
    bench::Bytes file = bench::EncodePCX(bench::MakePixels(kind, width, height), width, height);
    std::string path =
        std::string(argv[1]) + "/" + argv[2] + "-" + argv[3] + "x" + argv[4] + ".pcx";
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr || std::fwrite(file.data(), 1, file.size(), fp) != file.size() ||
        std::fclose(fp) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    std::printf("%s %zu\n", path.c_str(), file.size());
    return 0;
}
