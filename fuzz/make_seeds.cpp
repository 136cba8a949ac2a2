// Writes first inputs for one fuzz target into a folder, from the hostile
// files of the test suite, its files stored without runs or with colours
// without their marker, and the PCX files named on the command line, in
// the form that target takes:
//   file       the file itself (the reader), cut to the fuzzed size
//   thumbnail  the file and a size byte: full size, and 48
//   pieces     the file, a byte seeding the sizes of its pieces and a size
//              byte: full size in pieces of up to 64 KiB, and 48 in pieces
//              of up to 64 bytes (the gdk-pixbuf module)
//   rows       a byte choosing the chunk loop and the lines' length, a size
//              byte, then the file (the thumbnailer's fast rows)
//   record     the record the reader loads from it, then the conversion's
//              option byte: nearest colour, and diffusion (the conversion)
//   drawing    the same record converted as the viewer converts it, then
//              the five placing bytes: the first frame, and near the far
//              edges at factor 3 (the drawing)
//   dcx        a DCX file of the file as its one page, without the DCX
//              number, then a size byte; and the suite's hostile DCX files
//              (the DCX target)
// Inputs are cut to kMostInput bytes, the size the targets are fuzzed at.
#include "hostile_cases.h"
#include "plain_and_unmarked.h"

#include "convert/convert.h"
#include "emulated_pc/memory.h"
#include "pcx/pcx.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using testing_pcx::Bytes;

namespace {

constexpr std::size_t kMostInput = 64 * 1024;

bool Write(const std::string& path, Bytes input) {
    if (input.size() > kMostInput) {
        input.resize(kMostInput);
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    return static_cast<bool>(out);
}

// The header and as much of the pixel buffer as fits before `trailer`.
Bytes RecordBytes(const TPCX* pcx, const Bytes& trailer) {
    Bytes b(reinterpret_cast<const std::uint8_t*>(&pcx->header),
            reinterpret_cast<const std::uint8_t*>(&pcx->header) + sizeof pcx->header);
    const std::size_t room = kMostInput - b.size() - trailer.size();
    const auto size = static_cast<std::size_t>(PCXBufferSize(&pcx->header));
    b.insert(b.end(), pcx->pbits, pcx->pbits + std::min(size, room));
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
}

TPCX* Load(const Bytes& file) {
    if (file.empty()) {
        return nullptr;
    }
    Bytes copy = file;
    std::FILE* fp = fmemopen(copy.data(), copy.size(), "rb");
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}

// The inputs of `kind` made from one file (none when it has no record to
// give); false when one could not be written.
bool WriteAll(const std::string& kind, const std::string& stem, const Bytes& file) {
    std::vector<Bytes> inputs;
    if (kind == "file") {
        inputs.push_back(file);
    } else if (kind == "thumbnail") {
        for (int size : {0, 48}) {
            inputs.push_back(testing_pcx::Concat({file, Bytes{static_cast<std::uint8_t>(size)}}));
        }
    } else if (kind == "pieces") {
        inputs.push_back(testing_pcx::Concat({file, Bytes{7, 0}}));
        inputs.push_back(testing_pcx::Concat({file, Bytes{200, 48}}));
    } else if (kind == "rows") {
        inputs.push_back(testing_pcx::Concat({Bytes{0x1F, 0x40}, file}));
    } else if (kind == "dcx") {
        const Bytes dcx = testing_pcx::Dcx({file});
        inputs.push_back(testing_pcx::Concat({Bytes(dcx.begin() + 4, dcx.end()), Bytes{0}}));
    } else if (TPCX* pcx = Load(file)) {
        if (kind == "record") {
            for (int options : {0, 1}) {
                inputs.push_back(RecordBytes(pcx, Bytes{static_cast<std::uint8_t>(options)}));
            }
        } else if (ConvertPCX(pcx)) {
            inputs.push_back(RecordBytes(pcx, Bytes{0, 0, 0, 0, 0}));
            inputs.push_back(RecordBytes(pcx, Bytes{100, 0x80, 50, 0x80, 2}));
        }
        FreePCX(pcx);
    }
    bool ok = true;
    int n = 0;
    for (const Bytes& input : inputs) {
        ok = Write(stem + "-" + std::to_string(n++), input) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 3 || (kind != "file" && kind != "thumbnail" && kind != "pieces" && kind != "rows" &&
                     kind != "record" && kind != "drawing" && kind != "dcx")) {
        std::fprintf(stderr,
                     "usage: %s file|thumbnail|pieces|rows|record|drawing|dcx folder "
                     "[file.pcx...]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    bool ok = true;
    int n = 0;
    for (const testing_pcx::HostileFile& c : testing_pcx::HostileFiles()) {
        ok = WriteAll(kind, folder + "/built-" + std::to_string(n++), c.file) && ok;
    }
    // Data stored without runs, palettes without their marker and near them.
    n = 0;
    for (const testing_pcx::SameAsUsual& c : testing_pcx::PlainAndUnmarkedCases()) {
        ok = WriteAll(kind, folder + "/built-as-written-" + std::to_string(n++), c.file) && ok;
    }
    n = 0;
    for (const testing_pcx::HostileDcxFile& c : testing_pcx::HostileDcxFiles()) {
        if (kind == "dcx") {
            ok = Write(folder + "/built-dcx-" + std::to_string(n++),
                       testing_pcx::Concat({Bytes(c.file.begin() + 4, c.file.end()), Bytes{0}})) &&
                 ok;
        }
    }
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        ok = WriteAll(kind, folder + "/" + name, file) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "%s: could not write the seeds\n", argv[0]);
        return 1;
    }
    return 0;
}
