// The image bytes reader (OpenPCXImageBytes, ReadPCXBytes, ReadPCXImageBytesPalette)
// against the whole-file reader: on every input, read in pieces of any
// size, from a file or a pipe, it must hand out the bytes DecodePCXFile
// decodes and the palette it reads, and fail exactly where it gives null.
#include "hostile_cases.h"
#include "pcx_streams.h"
#include "plain_and_unmarked.h"

#include "emulated_pc/memory.h"
#include "pcx/pcx_image_bytes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

// How the image data is asked for: pieces of one line, of a fixed size,
// or of random sizes, some of them skipped rather than read.
enum class Pieces { Lines, Single, Odd, Random, SkipSome };

const char* Name(Pieces p) {
    switch (p) {
    case Pieces::Lines:
        return "lines";
    case Pieces::Single:
        return "single bytes";
    case Pieces::Odd:
        return "pieces of 977";
    case Pieces::Random:
        return "random pieces";
    case Pieces::SkipSome:
        return "random pieces, some skipped";
    }
    return "";
}

// Reads `file` with the image bytes reader and compares it with `want` (null:
// the whole-file reader failed). Pieces are compared as they come, so a
// claim of gigabytes over a short file costs nothing.
void ExpectSameAs(const TPCX* want, const Bytes& file, bool pipe, Pieces pieces) {
    SCOPED_TRACE(testing::Message() << (pipe ? "pipe, " : "memory, ") << Name(pieces));
    auto src = OpenStream(file, pipe ? Stream::Pipe : Stream::Memory);
    auto r = std::make_unique<TPCXImageBytes>();
    bool ok = OpenPCXImageBytes(r.get(), src->fp);
    std::mt19937 rng(static_cast<unsigned>(file.size()));
    std::int32_t stride = 1;
    if (ok) {
        stride = static_cast<std::int32_t>(std::max(1, r->header.BytesPerLine * r->header.NPlanes));
        EXPECT_EQ(0, std::memcmp(&r->header, file.data(), 128));
    }
    Bytes piece;
    std::int32_t at = 0;
    while (ok && at < r->lsize) {
        std::int32_t n = 1;
        switch (pieces) {
        case Pieces::Lines:
            n = stride;
            break;
        case Pieces::Single:
            break;
        case Pieces::Odd:
            n = 977;
            break;
        case Pieces::Random:
        case Pieces::SkipSome:
            n = 1 + static_cast<std::int32_t>(rng() % 3000);
            break;
        }
        n = std::min(n, r->lsize - at);
        const bool skip = pieces == Pieces::SkipSome && rng() % 3 == 0;
        piece.assign(static_cast<std::size_t>(n), 0xEE);
        ok = ReadPCXBytes(r.get(), skip ? nullptr : piece.data(), n);
        if (ok && want != nullptr && !skip &&
            !std::equal(piece.begin(), piece.end(), want->pbits + at)) {
            ADD_FAILURE() << "bytes differ in the piece at " << at;
            return;
        }
        at += n;
    }
    ASSERT_EQ(ok, want != nullptr);
    if (!ok) {
        return;
    }
    EXPECT_EQ(r->given, r->lsize);
    TPalette pal;
    std::memset(&pal, 0x55, sizeof pal);
    ReadPCXImageBytesPalette(r.get(), &pal);
    ASSERT_EQ(pal.count, want->pal.count);
    EXPECT_EQ(0, std::memcmp(pal.entries, want->pal.entries,
                             sizeof(TColor) * static_cast<std::size_t>(pal.count)));
}

void ExpectSameAsWholeFile(const Bytes& file) {
    auto src = OpenStream(file, Stream::Memory);
    TPCX* want = DecodePCXFile(src->fp);
    for (bool pipe : {false, true}) {
        for (Pieces p : {Pieces::Lines, Pieces::Odd, Pieces::Random, Pieces::SkipSome}) {
            ExpectSameAs(want, file, pipe, p);
        }
    }
    // One byte at a time only where that stays quick.
    if (want == nullptr || PCXBufferSize(&want->header) < 200000) {
        ExpectSameAs(want, file, false, Pieces::Single);
    }
    FreePCX(want);
}

TEST(PcxImageBytes, HandMadeStreams) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"literals only", Concat({Header(200, 3, 200), Literals(600), Palette()})},
        {"runs across every line end",
         Concat({Header(50, 3, 50), Repeat({0xFF, 4, 0xD7, 5, 1}, 3), Palette()})},
        {"count-0 runs",
         Concat({Header(90, 1, 90), Repeat({0xC0, 9, 1, 0xC0, 0xC0, 2, 3}, 30), Palette()})},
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
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameAsWholeFile(c.file);
    }
}

// Data without runs, palettes without their marker and near them, in
// pieces of every kind.
TEST(PcxImageBytes, PlainDataAndUnmarkedPalettes) {
    for (const SameAsUsual& c : PlainAndUnmarkedCases()) {
        SCOPED_TRACE(c.name);
        ExpectSameAsWholeFile(c.file);
    }
}

TEST(PcxImageBytes, EveryTruncationOfASmallFile) {
    Bytes pixels(100 * 40);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<byte>(i / 9 % 3 == 0 ? i : i / 9 * 17);
    }
    Bytes file = Concat({Header(100, 40, 100), Encode(pixels), Palette(256)});
    for (std::size_t length = 0; length <= file.size(); length += length < 140 ? 1 : 7) {
        SCOPED_TRACE(length);
        ExpectSameAsWholeFile(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
    }
}

TEST(PcxImageBytes, PalettesOfEveryLengthAndAcrossTheBlock) {
    for (int bytes : {0, 1, 2, 3, 4, 767, 768, 769, 800}) {
        SCOPED_TRACE(bytes);
        Bytes palette = Palette(267);
        palette.resize(static_cast<std::size_t>(1 + bytes));
        ExpectSameAsWholeFile(Concat({Header(64, 2, 64), Literals(128), palette}));
    }
    // The first block holds the 64 KiB after the header; literals put the
    // marker and the palette on either side of its end and across it.
    for (int pixels = 65536 - 770; pixels <= 65536 + 1; pixels += 3) {
        SCOPED_TRACE(pixels);
        ExpectSameAsWholeFile(Concat(
            {Header(pixels, 1, pixels), Literals(static_cast<std::size_t>(pixels)), Palette()}));
    }
}

TEST(PcxImageBytes, RandomUnits) {
    std::mt19937 rng(12);
    for (int i = 0; i < 60; ++i) {
        const int width = 1 + static_cast<int>(rng() % 700);
        const int height = 1 + static_cast<int>(rng() % 60);
        const int runShare = static_cast<int>(rng() % 101);
        Bytes data;
        const std::size_t units = rng() % (static_cast<std::size_t>(width * height) + 50);
        for (std::size_t u = 0; u < units; ++u) {
            if (static_cast<int>(rng() % 100) < runShare) {
                data.push_back(static_cast<byte>(0xC0 | rng() % 64));
                data.push_back(static_cast<byte>(rng()));
            } else {
                data.push_back(static_cast<byte>(rng() % 0xC0));
            }
        }
        SCOPED_TRACE(testing::Message() << width << " x " << height << ", " << units << " units");
        ExpectSameAsWholeFile(
            Concat({Header(width, height, width), data, Palette(static_cast<int>(rng() % 300))}));
    }
}

TEST(PcxImageBytes, HostileFiles) {
    for (const HostileFile& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        ExpectSameAsWholeFile(c.file);
    }
}

TEST(PcxImageBytes, EveryTestPicture) {
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VISTELO_TEST_DATA)) {
        if (entry.path().extension() == ".pcx") {
            SCOPED_TRACE(entry.path().string());
            ExpectSameAsWholeFile(ReadFile(entry.path()));
            ++seen;
        }
    }
    EXPECT_GT(seen, 40);
}

TEST(PcxImageBytes, ObtainsNoMemory) {
    platform::FailAllocation(-1);
    Bytes file = Concat({Header(300, 20, 300), Literals(6000), Palette()});
    auto src = OpenStream(file, Stream::Memory);
    auto r = std::make_unique<TPCXImageBytes>();
    ASSERT_TRUE(OpenPCXImageBytes(r.get(), src->fp));
    ASSERT_TRUE(ReadPCXBytes(r.get(), nullptr, 6000));
    TPalette pal;
    ReadPCXImageBytesPalette(r.get(), &pal);
    EXPECT_EQ(pal.count, 256);
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

} // namespace
