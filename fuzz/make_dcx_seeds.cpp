// Writes the DCX fuzzer's first inputs into a folder: the suite's hostile
// DCX files, and DCX files of the PCX files named on the command line, two
// pages each; each without the number the fuzzer puts in front, and with a
// size byte after it (see dcx_fuzzer.cpp).
#include "hostile_cases.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using testing_pcx::Bytes;

namespace {

bool Write(const std::string& path, const Bytes& file, std::uint8_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()) + 4,
              static_cast<std::streamsize>(file.size() - 4));
    out.put(static_cast<char>(size));
    return static_cast<bool>(out);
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
    for (const testing_pcx::HostileDcxFile& c : testing_pcx::HostileDcxFiles()) {
        ok = Write(folder + "/dcx-" + std::to_string(n++), c.file, 0) && ok;
    }
    Bytes last;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() > 256 * 1024) {
            continue; // the fuzzer works best on small inputs
        }
        if (!last.empty()) {
            ok = Write(folder + "/pages-" + std::to_string(i), testing_pcx::Dcx({last, file}),
                       static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 32)) &&
                 ok;
        }
        last = file;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the seeds\n", argv[0]);
        return 1;
    }
    return 0;
}
