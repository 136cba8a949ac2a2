// The inputs every PCX reader is held to the unit-at-a-time reader on, in
// families: the test pictures, pictures of every kind made from bytes,
// runs and palettes in every awkward place, files cut short, random
// streams, the hostile files and the files that are no picture, and DCX
// files whose pages are read from their offsets.
#pragma once

#include "bench/pictures.h"
#include "dcx_bytes.h"
#include "failure_cases.h"
#include "hostile_cases.h"
#include "pcx_streams.h"
#include "plain_and_unmarked.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace testing_pcx {

struct Input {
    std::string name;
    Bytes file;
};

struct CaseFamily {
    const char* name;
    std::vector<Input> (*inputs)();
};

inline void PrintTo(const CaseFamily& f, std::ostream* os) {
    *os << f.name;
}

// Every picture the suite keeps (the other programs' pictures and test
// files among them), in any folder.
inline std::vector<Input> TestPictures() {
    std::vector<Input> inputs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VISTELO_TEST_DATA)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".pcx" || extension == ".PCX") {
            inputs.push_back({entry.path().string(), ReadFile(entry.path())});
        }
    }
    return inputs;
}

// Small files built unit by unit: literals, runs across line ends, count-0
// runs, the marker inside the data, runs past the end of the buffer, and
// files that end at every kind of place.
inline std::vector<Input> HandMade() {
    return {
        {"literals only", Concat({Header(200, 3, 200), Literals(600), Palette()})},
        {"one long run per line",
         Concat({Header(126, 4, 126), Repeat({0xFF, 7, 0xFF, 7}, 4), Palette()})},
        {"runs of one", Concat({Header(100, 2, 100), Repeat({0xC1, 0xC5}, 200), Palette()})},
        {"runs across every line end",
         Concat({Header(50, 3, 50), Repeat({0xFF, 4, 0xD7, 5, 1}, 3), Palette()})},
        {"count-0 runs between literals",
         Concat({Header(90, 1, 90), Repeat({0xC0, 9, 1, 0xC0, 0xC0, 2, 3}, 30), Palette()})},
        {"count-0 run after the last unit",
         Concat({Header(80, 1, 80), Literals(80), Bytes{0xC0, 1}, Palette()})},
        {"palette marker inside the data",
         Concat({Header(100, 1, 100), Repeat({12, 0xCC, 12}, 20), Literals(40), Palette()})},
        {"a run past the end, then the marker",
         Concat({Header(4, 2, 4), Bytes{0xFF, 12}, Palette(2)})},
        {"a run past the end as the last unit",
         Concat({Header(4, 2, 4), Bytes{0xC3, 1, 0xFF, 12}})},
        {"no marker", Concat({Header(100, 1, 100), Literals(100), Bytes{13, 1, 2, 3}})},
        {"ends after the data", Concat({Header(100, 1, 100), Literals(100)})},
        {"ends one byte into a run", Concat({Header(100, 1, 100), Literals(90), Bytes{0xCA}})},
        {"data a byte short", Concat({Header(100, 1, 100), Literals(99)})},
        {"only a header", Header(100, 1, 100)},
        {"short header", Bytes(100, 0)},
        {"size not positive", Concat({Header(0, 0, 0), Literals(100), Palette()})},
        {"empty", Bytes{}},
    };
}

// Every kind of pixel the readers meet: 1, 2, 4 and 8 bits, in 1 to 4
// planes, odd widths in lines padded past them, stored without runs too,
// with and without the colours after the data.
inline std::vector<Input> MadeKinds() {
    std::vector<Input> inputs;
    const struct {
        std::uint8_t bits;
        std::uint8_t planes;
    } kinds[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 4}};
    for (const auto& k : kinds) {
        for (int width : {1, 21, 333}) {
            for (int pad : {0, 1, 6}) {
                HeaderFields f;
                f.xMax = static_cast<std::int16_t>(width - 1);
                f.yMax = 6;
                f.bitsPerPixel = k.bits;
                f.planes = k.planes;
                f.bytesPerLine = static_cast<std::int16_t>((width * k.bits + 7) / 8 + pad);
                const std::size_t size = static_cast<std::size_t>(f.bytesPerLine) * k.planes * 7;
                const Bytes tail = k.bits == 8 && k.planes == 1 ? Palette() : Bytes{};
                const std::string name =
                    std::to_string(k.bits) + " bits, " + std::to_string(k.planes) + " planes, " +
                    std::to_string(width) + " wide, lines padded by " + std::to_string(pad);
                inputs.push_back(
                    {name, Concat({HeaderEncoded(f, 1), Encode(StoredData(size)), tail})});
                inputs.push_back(
                    {name + ", stored", Concat({HeaderEncoded(f, 0), StoredData(size), tail})});
            }
        }
    }
    return inputs;
}

// Data stored without runs and colours without their marker, and the same
// pictures written the usual way.
inline std::vector<Input> PlainAndUnmarked() {
    std::vector<Input> inputs;
    for (const SameAsUsual& c : PlainAndUnmarkedCases()) {
        inputs.push_back({c.name, c.file});
        inputs.push_back({c.name + ", as usually written", c.usual});
    }
    return inputs;
}

// A small file cut at every byte: in the header, in every unit of the
// data, in the palette.
inline std::vector<Input> EveryTruncation() {
    Bytes pixels(100 * 40);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<byte>(i / 9 % 3 == 0 ? i : i / 9 * 17);
    }
    const Bytes file = Concat({Header(100, 40, 100), Encode(pixels), Palette(256)});
    std::vector<Input> inputs;
    for (std::size_t length = 0; length <= file.size(); ++length) {
        inputs.push_back({"cut at " + std::to_string(length),
                          Bytes(file.begin(), file.begin() + static_cast<long>(length))});
    }
    return inputs;
}

// Palettes of every short length, and the marker and the palette on each
// side of the end of the first 64 KiB block and across it at each offset
// into an entry.
inline std::vector<Input> Palettes() {
    std::vector<Input> inputs;
    for (int bytes : {0, 1, 2, 3, 4, 5, 6, 7, 10, 300, 766, 767, 768, 769, 800}) {
        Bytes palette = Palette(267);
        palette.resize(static_cast<std::size_t>(1 + bytes));
        inputs.push_back({"marker and " + std::to_string(bytes) + " bytes",
                          Concat({Header(64, 2, 64), Literals(128), palette})});
    }
    for (int pixels = 65536 - 770; pixels <= 65536 + 1; pixels += 3) {
        inputs.push_back({"literals to " + std::to_string(pixels),
                          Concat({Header(pixels, 1, pixels),
                                  Literals(static_cast<std::size_t>(pixels)), Palette()})});
    }
    // Runs of one (two bytes a pixel) stretch the data of a picture of one
    // size, so that the marker moves across the block's end.
    constexpr int kPixels = 64 * 1024 - 800;
    std::vector<int> stretches;
    for (int p = 786; p <= 804; ++p) {
        stretches.push_back(p);
    }
    for (int p : {30, 31, 32, 33, 34, 400, 401, 402}) {
        stretches.push_back(p);
    }
    for (int p : stretches) {
        const Bytes data = Concat({Repeat({0xC1, 0xC7}, static_cast<std::size_t>(p)),
                                   Literals(static_cast<std::size_t>(kPixels - p))});
        inputs.push_back({"marker at data offset " + std::to_string(kPixels + p),
                          Concat({Header(kPixels / 4, 4, kPixels / 4), data, Palette()})});
    }
    return inputs;
}

// Buffers of every size up to well past the distance the decoders write
// ahead (about 2 KiB), filled by literals and then runs that overshoot.
inline std::vector<Input> RunsPastTheBufferEnd() {
    std::vector<Input> inputs;
    for (int size = 1; size <= 3000; size += size < 100 || size > 1900 ? 1 : 37) {
        for (int lead : {0, 5, size / 2}) {
            const Bytes data = Literals(static_cast<std::size_t>(std::min(lead, size)));
            const Bytes runs =
                Repeat({0xFF, 0x21, 0xC9, 0x22}, 4 + static_cast<std::size_t>(size / 70));
            inputs.push_back({"size " + std::to_string(size) + ", literals " + std::to_string(lead),
                              Concat({Header(size, 1, size), data, runs, Palette(5)})});
        }
    }
    return inputs;
}

// Random units of every share of runs, too few and too many for the
// picture, palettes of any length (now and then no marker), and random
// bytes with and without a header.
inline std::vector<Input> RandomStreams() {
    std::vector<Input> inputs;
    std::mt19937 rng(20261222);
    for (int i = 0; i < 400; ++i) {
        const int width = std::uniform_int_distribution<int>(1, 700)(rng);
        const int height = std::uniform_int_distribution<int>(1, 12)(rng);
        const std::size_t units = std::uniform_int_distribution<std::size_t>(0, 9000)(rng);
        Bytes tail = Palette(std::uniform_int_distribution<int>(0, 270)(rng));
        if (i % 5 == 0) {
            tail[0] = static_cast<byte>(rng()); // most often no marker
        }
        inputs.push_back({"units " + std::to_string(i),
                          Concat({Header(width, height, width), RandomUnits(rng, units), tail})});
    }
    for (int i = 0; i < 50; ++i) {
        Bytes file(std::uniform_int_distribution<std::size_t>(0, 3000)(rng));
        std::generate(file.begin(), file.end(), [&] { return static_cast<byte>(rng()); });
        if (file.size() >= 128) {
            const Bytes h = Header(std::uniform_int_distribution<int>(1, 400)(rng), 3, 400);
            std::copy(h.begin(), h.end(), file.begin());
        }
        inputs.push_back({"random bytes " + std::to_string(i), file});
    }
    // Taller pictures, the units drawn another way.
    std::mt19937 other(12);
    for (int i = 0; i < 60; ++i) {
        const int width = 1 + static_cast<int>(other() % 700);
        const int height = 1 + static_cast<int>(other() % 60);
        const int runShare = static_cast<int>(other() % 101);
        Bytes data;
        const std::size_t units = other() % (static_cast<std::size_t>(width * height) + 50);
        for (std::size_t u = 0; u < units; ++u) {
            if (static_cast<int>(other() % 100) < runShare) {
                data.push_back(static_cast<byte>(0xC0 | other() % 64));
                data.push_back(static_cast<byte>(other()));
            } else {
                data.push_back(static_cast<byte>(other() % 0xC0));
            }
        }
        inputs.push_back({std::to_string(width) + " x " + std::to_string(height) + ", " +
                              std::to_string(units) + " units",
                          Concat({Header(width, height, width), data,
                                  Palette(static_cast<int>(other() % 300))})});
    }
    return inputs;
}

// Short runs (counts up to 1, 2, 4, 5 and 6) among literals, so that the
// vector chunk loops meet chunks of each sort one after another and a run
// byte on every byte of a chunk; and runs that shift by a byte against
// the chunks, chunk after chunk.
inline std::vector<Input> ShortRuns() {
    std::vector<Input> inputs;
    std::mt19937 rng(20261224);
    for (int maxCount : {1, 2, 4, 5, 6}) {
        for (int i = 0; i < 40; ++i) {
            const int width = std::uniform_int_distribution<int>(64, 900)(rng);
            const int height = std::uniform_int_distribution<int>(1, 8)(rng);
            const std::size_t units = std::uniform_int_distribution<std::size_t>(100, 6000)(rng);
            const Bytes data = RandomUnits(rng, units, maxCount);
            inputs.push_back(
                {"counts to " + std::to_string(maxCount) + ", file " + std::to_string(i),
                 Concat({Header(width, height, width), data, Palette()})});
        }
    }
    for (std::size_t lead = 0; lead < 70; ++lead) {
        const Bytes data =
            Concat({Literals(lead), Repeat({0xC4, 0xC9, 0xC2, 7, 0xC1, 0xC0, 0xC0, 3}, 300)});
        inputs.push_back(
            {"lead " + std::to_string(lead), Concat({Header(777, 1, 777), data, Palette()})});
    }
    return inputs;
}

// The benchmarks' pictures of every kind, at two sizes, whole and cut
// short in their data, in a run and before the palette; a last run past
// the data; a large picture over many blocks.
inline std::vector<Input> Generated() {
    std::vector<Input> inputs;
    for (bench::Kind kind : bench::kKinds) {
        for (const auto& [w, h] : {std::pair{301, 97}, std::pair{700, 300}}) {
            inputs.push_back({std::string(bench::KindName(kind)) + " " + std::to_string(w),
                              bench::EncodePCX(bench::MakePixels(kind, w, h), w, h)});
        }
    }
    const Bytes photo = bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, 700, 300), 700, 300);
    const std::size_t data = photo.size() - 769;
    inputs.push_back({"ends early", Bytes(photo.begin(), photo.begin() + data / 2)});
    inputs.push_back({"ends in a run", Bytes(photo.begin(), photo.begin() + data - 1)});
    inputs.push_back({"no palette", Bytes(photo.begin(), photo.begin() + data)});
    inputs.push_back({"run past the end", Concat({Header(50, 40, 50), Encode(Bytes(50 * 40 - 5, 7)),
                                                  Bytes{0xC0 | 20, 0xC7}, Palette()})});
    // About 600 KiB of data, literals and runs, then the palette.
    std::mt19937 rng(5);
    Bytes pixels(1000 * 1000);
    byte v = 0;
    for (byte& p : pixels) {
        if (rng() % 3 == 0) {
            v = static_cast<byte>(rng());
        }
        p = v;
    }
    inputs.push_back({"large", Concat({Header(1000, 1000, 1000), Encode(pixels), Palette()})});
    return inputs;
}

inline std::vector<Input> Hostile() {
    std::vector<Input> inputs;
    for (const HostileFile& c : HostileFiles()) {
        inputs.push_back({c.name, c.file});
    }
    return inputs;
}

// Files that are no picture, each for its own reason.
inline std::vector<Input> Failures() {
    std::vector<Input> inputs;
    for (const FileFailure& f : FileFailures()) {
        inputs.push_back({f.what, f.file});
    }
    return inputs;
}

// DCX files: test pictures as pages one after another, the hostile
// tables, a first page cut short before a good one, a single page cut
// short, offsets past the end before a page.
inline std::vector<Input> DcxFiles() {
    std::vector<Input> inputs;
    const std::string data = VISTELO_TEST_DATA;
    std::vector<Bytes> pages;
    for (const char* name : {"/pil-320x200.pcx", "/convert/pillow-1bit.pcx", "/pil-161x101.pcx",
                             "/convert/pillow-rgb.pcx", "/netpbm-40colours-8bit-75x30.pcx"}) {
        pages.push_back(ReadFile(data + name));
    }
    inputs.push_back({"five test pictures", Dcx(pages)});
    for (const HostileDcxFile& c : HostileDcxFiles()) {
        inputs.push_back({c.name, c.file});
    }
    const Bytes next = bench::EncodePCX(bench::MakePixels(bench::Kind::Drawing, 30, 20), 30, 20);
    const Bytes photo = bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, 97, 61), 97, 61);
    const Bytes cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() / 2));
    const auto cutAt = static_cast<std::uint32_t>(4 + 4 * 3 + next.size());
    inputs.push_back({"the last page cut short, named first",
                      Concat({DcxTable({cutAt, 4 + 4 * 3}), next, cut})});
    inputs.push_back({"one page, cut short", Concat({DcxTable({4 + 4 * 2}), cut})});
    inputs.push_back({"one page, only a header", Concat({DcxTable({4 + 4 * 2}), Header(9, 9, 9)})});
    inputs.push_back({"offsets past the end, then the page",
                      Concat({DcxTable({0x7FFFFFFF, 0xFFFFFFF0, 4 + 4 * 4}), photo})});
    inputs.push_back({"a page with no palette before another",
                      Dcx({Bytes(photo.begin(), photo.end() - 769), next})});
    return inputs;
}

inline const std::vector<CaseFamily>& CaseFamilies() {
    static const std::vector<CaseFamily> families = {
        {"TestPictures", TestPictures},
        {"HandMade", HandMade},
        {"MadeKinds", MadeKinds},
        {"PlainAndUnmarked", PlainAndUnmarked},
        {"EveryTruncation", EveryTruncation},
        {"Palettes", Palettes},
        {"RunsPastTheBufferEnd", RunsPastTheBufferEnd},
        {"RandomStreams", RandomStreams},
        {"ShortRuns", ShortRuns},
        {"Generated", Generated},
        {"Hostile", Hostile},
        {"Failures", Failures},
        {"DcxFiles", DcxFiles},
    };
    return families;
}

} // namespace testing_pcx
