// Writes the benchmark pictures as PCX files:
//   make_pictures DIR KIND WIDTH HEIGHT   -> DIR/KIND-WIDTHxHEIGHT.pcx
// KIND is photo, photo-high, drawing, literals or runs1 (256 colours), or
// rgb or planes: the photo-high picture in its colours as a 24-bit
// picture, or its indices' low four bits as a 16-colour picture in four
// bit planes. Prints the path and size.
#include "pictures.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Lines of `planes` planes of `bytesPerLine` bytes each, encoded as
// EncodePCX encodes its lines, after a header of that shape.
bench::Bytes EncodePlanes(const bench::Bytes& lines, int width, int height, int bytesPerLine,
                          int planes, int bits) {
    bench::Bytes out(128, 0);
    auto put16 = [&](std::size_t at, int v) {
        out[at] = static_cast<std::uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = static_cast<std::uint8_t>(bits);
    put16(8, width - 1);
    put16(10, height - 1);
    out[65] = static_cast<std::uint8_t>(planes);
    put16(66, bytesPerLine);
    put16(68, 1);
    for (int i = 0; i < 48; ++i) {
        out[16 + i] = static_cast<std::uint8_t>(i * 5);
    }
    const std::size_t lineCount = static_cast<std::size_t>(height) * planes;
    for (std::size_t l = 0; l < lineCount; ++l) {
        bench::EncodeLine(lines.data() + l * bytesPerLine, bytesPerLine, out);
    }
    return out;
}

bench::Bytes ColourPicture(int width, int height) {
    const bench::Bytes px = bench::MakePixels(bench::Kind::PhotoHigh, width, height);
    const int bpl = width + (width & 1);
    bench::Bytes lines(static_cast<std::size_t>(bpl) * 3 * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t i = px[static_cast<std::size_t>(y) * width + x];
            std::uint8_t* line = lines.data() + static_cast<std::size_t>(y) * 3 * bpl;
            // EncodePCX's palette: (i, 3i, 255 - i).
            line[x] = i;
            line[bpl + x] = static_cast<std::uint8_t>((i * 3) & 0xFF);
            line[2 * bpl + x] = static_cast<std::uint8_t>(255 - i);
        }
    }
    return EncodePlanes(lines, width, height, bpl, 3, 8);
}

bench::Bytes PlanesPicture(int width, int height) {
    const bench::Bytes px = bench::MakePixels(bench::Kind::PhotoHigh, width, height);
    int bpl = (width + 7) / 8;
    bpl += bpl & 1;
    bench::Bytes lines(static_cast<std::size_t>(bpl) * 4 * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = lines.data() + static_cast<std::size_t>(y) * 4 * bpl;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t i = px[static_cast<std::size_t>(y) * width + x];
            for (int p = 0; p < 4; ++p) {
                if ((i >> p) & 1) {
                    line[p * bpl + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
        }
    }
    return EncodePlanes(lines, width, height, bpl, 4, 1);
}

} // namespace

int main(int argc, char** argv) {
    bench::Kind kind;
    const std::string name = argc == 5 ? argv[2] : "";
    if (argc != 5 || (!bench::KindFromName(name, &kind) && name != "rgb" && name != "planes")) {
        std::fprintf(
            stderr,
            "usage: make_pictures DIR photo|photo-high|drawing|literals|runs1|rgb|planes WIDTH "
            "HEIGHT\n");
        return 2;
    }
    int width = std::atoi(argv[3]);
    int height = std::atoi(argv[4]);
    if (width < 1 || height < 1 || width > 32766 || height > 32767) {
        std::fprintf(stderr, "make_pictures: size out of range\n");
        return 2;
    }
    bench::Bytes file =
        name == "rgb" ? ColourPicture(width, height)
        : name == "planes"
            ? PlanesPicture(width, height)
            : bench::EncodePCX(bench::MakePixels(kind, width, height), width, height);
    std::string path = std::string(argv[1]) + "/" + name + "-" + argv[3] + "x" + argv[4] + ".pcx";
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr || std::fwrite(file.data(), 1, file.size(), fp) != file.size() ||
        std::fclose(fp) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    std::printf("%s %zu\n", path.c_str(), file.size());
    return 0;
}
