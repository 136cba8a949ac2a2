// Writes the fuzzer's first inputs into a folder: the hostile files of the
// test suite and the PCX files named on the command line, each followed by
// a few of the fuzzer's six drawing bytes (see pcx_fuzzer.cpp).
#include "hostile_cases.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using testing_pcx::Bytes;

namespace {

// left, top (bit 15: back from the far edge), zoom, failing allocation and
// way of reducing colours.
const Bytes kDrawings[] = {
    {0, 0, 0, 0, 0, 0},          // the viewer's first frame
    {100, 0x80, 50, 0x80, 2, 8}, // near the right and bottom edges, factor 3, diffusion
    {5, 0, 5, 0, 9, 3},          // factor 10, the third allocation fails
};

bool Write(const std::string& path, const Bytes& file, const Bytes& drawing) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.write(reinterpret_cast<const char*>(drawing.data()),
              static_cast<std::streamsize>(drawing.size()));
    return static_cast<bool>(out);
}

bool WriteAll(const std::string& folder, const std::string& name, const Bytes& file) {
    bool ok = true;
    int n = 0;
    for (const Bytes& drawing : kDrawings) {
        ok = Write(folder + "/" + name + "-" + std::to_string(n++), file, drawing) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s folder [file.pcx...]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    int n = 0;
    for (const testing_pcx::HostileFile& c : testing_pcx::HostileFiles()) {
        ok = WriteAll(folder, "built-" + std::to_string(n++), c.file) && ok;
    }
    // The block decoder reads 64 KiB at a time: a palette that begins
    // before the end of the first block and ends after it.
    testing_pcx::Bytes pixels(5008 * 13);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i % 192); // literals, no runs
    }
    ok = WriteAll(folder, "palette-across-the-first-block",
                  testing_pcx::Concat({testing_pcx::Header(5008, 13, 5008),
                                       testing_pcx::Encode(pixels), testing_pcx::Palette()})) &&
         ok;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        ok = WriteAll(folder, name, file) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the seeds\n", argv[0]);
        return 1;
    }
    return 0;
}
