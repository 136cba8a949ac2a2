// The scan line reader (pcx/pcx_scan_lines.h) held to the image bytes reader: the same
// lines, the first failure at the same line, the same palette after them,
// with every chunk loop the processor runs and lines of several lengths
// (shorter than a chunk, about a window, longer than the block).
#include "bench/pictures.h"
#include "pcx/pcx_image_bytes.h"
#include "pcx/pcx_scan_lines.h"
#include "pcx_bytes.h"
#include "plain_and_unmarked.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_pcx::Bytes;

struct Reading {
    std::vector<Bytes> lines;
    bool whole = false;
    TPalette palette{};
};

std::FILE* Open(const Bytes& file) {
    return fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
}

Reading ByLineReader(const Bytes& file, std::int32_t lineBytes) {
    Reading got;
    auto r = std::make_unique<TPCXImageBytes>();
    std::FILE* fp = Open(file);
    EXPECT_TRUE(OpenPCXImageBytes(r.get(), fp));
    got.whole = true;
    for (std::int64_t at = 0; at < r->lsize; at += lineBytes) {
        Bytes line(static_cast<std::size_t>(std::min<std::int64_t>(lineBytes, r->lsize - at)));
        if (!ReadPCXBytes(r.get(), line.data(), static_cast<std::int32_t>(line.size()))) {
            got.whole = false;
            break;
        }
        got.lines.push_back(line);
    }
    if (got.whole) {
        ReadPCXImageBytesPalette(r.get(), &got.palette);
    }
    std::fclose(fp);
    return got;
}

Reading ByRows(const Bytes& file, std::int32_t lineBytes, int loop) {
    Reading got;
    auto r = std::make_unique<TPCXScanLines>();
    std::FILE* fp = Open(file);
    EXPECT_TRUE(OpenPCXScanLines(r.get(), fp, loop));
    Bytes window(PCXScanLinesWindowBytes(lineBytes));
    StartPCXScanLines(r.get(), lineBytes, window.data());
    got.whole = true;
    for (std::int64_t at = 0; at < r->lsize; at += lineBytes) {
        const std::int64_t n = std::min<std::int64_t>(lineBytes, r->lsize - at);
        const byte* line = NextPCXScanLine(r.get());
        if (line == nullptr) {
            got.whole = false;
            break;
        }
        got.lines.emplace_back(line, line + n);
    }
    if (got.whole) {
        EXPECT_EQ(NextPCXScanLine(r.get()), nullptr);
        ReadPCXScanLinesPalette(r.get(), &got.palette);
    }
    std::fclose(fp);
    return got;
}

TEST(PCXScanLines, HandOutTheLineReadersLines) {
    std::vector<std::pair<const char*, Bytes>> files;
    for (bench::Kind kind : bench::kKinds) {
        files.emplace_back(bench::KindName(kind),
                           bench::EncodePCX(bench::MakePixels(kind, 700, 300), 700, 300));
    }
    const Bytes photo = files[0].second;
    const std::size_t data = photo.size() - 769;
    files.emplace_back("ends early", Bytes(photo.begin(), photo.begin() + data / 2));
    files.emplace_back("ends in a run", Bytes(photo.begin(), photo.begin() + data - 1));
    files.emplace_back("no palette", Bytes(photo.begin(), photo.begin() + data));
    // A last run past the end of the image data: cut, the palette after it.
    files.emplace_back("run past the end",
                       testing_pcx::Concat({testing_pcx::Header(50, 40, 50),
                                            testing_pcx::Encode(Bytes(50 * 40 - 5, 7)),
                                            Bytes{0xC0 | 20, 0xC7}, testing_pcx::Palette()}));
    // Data without runs, palettes without their marker and near them.
    const std::vector<testing_pcx::SameAsUsual> asWritten = testing_pcx::PlainAndUnmarkedCases();
    for (const testing_pcx::SameAsUsual& c : asWritten) {
        files.emplace_back(c.name.c_str(), c.file);
    }
    const int loops = PCXChunkLoops();
    for (const auto& [name, file] : files) {
        for (std::int32_t lineBytes : {1, 37, 700, 16411, 70001}) {
            const Reading expected = ByLineReader(file, lineBytes);
            for (int loop = 0; loop < loops; ++loop) {
                const Reading got = ByRows(file, lineBytes, loop);
                const std::string where = std::string(name) + ", lines of " +
                                          std::to_string(lineBytes) + ", chunk loop " +
                                          std::to_string(loop);
                EXPECT_EQ(got.whole, expected.whole) << where;
                EXPECT_EQ(got.lines.size(), expected.lines.size()) << where;
                EXPECT_TRUE(got.lines == expected.lines) << where;
                EXPECT_EQ(got.palette.count, expected.palette.count) << where;
                EXPECT_EQ(0, std::memcmp(got.palette.entries, expected.palette.entries,
                                         sizeof got.palette.entries))
                    << where;
            }
        }
    }
}

} // namespace

namespace {

// Lines from image byte `start` on by the image bytes reader.
std::vector<Bytes> LinesFrom(const Bytes& file, std::int64_t start, std::int32_t lineBytes) {
    auto r = std::make_unique<TPCXImageBytes>();
    std::FILE* fp = Open(file);
    std::vector<Bytes> lines;
    if (OpenPCXImageBytes(r.get(), fp) &&
        ReadPCXBytes(r.get(), nullptr, static_cast<std::int32_t>(start))) {
        for (std::int64_t at = start; at < r->lsize; at += lineBytes) {
            Bytes line(static_cast<std::size_t>(std::min<std::int64_t>(lineBytes, r->lsize - at)));
            if (!ReadPCXBytes(r.get(), line.data(), static_cast<std::int32_t>(line.size()))) {
                break;
            }
            lines.push_back(line);
        }
    }
    std::fclose(fp);
    return lines;
}

// The file cut into pieces that decode on their own, counted one by one,
// and the lines from any byte on read from the piece it falls in by
// passing over the rest: the image bytes reader's lines from there.
TEST(PCXScanLines, PiecesCountedAndLinesFromAnyPlace) {
    for (bench::Kind kind : {bench::Kind::Photo, bench::Kind::PhotoHigh, bench::Kind::Drawing}) {
        const Bytes file = bench::EncodePCX(bench::MakePixels(kind, 640, 400), 640, 400);
        const std::string path = testing_pcx::WriteTemp(bench::KindName(kind), file);
        std::FILE* fp = std::fopen(path.c_str(), "rb");
        const auto size = static_cast<std::int64_t>(file.size());
        std::vector<std::int64_t> at{128};
        for (int i = 1; i < 10; ++i) {
            // (No cut where 4 KiB of bytes are all C0h and above.)
            const std::int64_t cut = PCXPieceStart(fp, 128 + (size - 128) * i / 10);
            if (cut > at.back()) {
                at.push_back(cut);
            }
        }
        ASSERT_GE(at.size(), 5u) << bench::KindName(kind);
        at.push_back(size);
        std::vector<std::int64_t> from{0};
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            from.push_back(from.back() + CountPCXPiece(fp, at[i], at[i + 1]));
        }
        // Everything up to the palette: the image data and the marker and
        // colours read as units.
        EXPECT_GE(from.back(), 640 * 400) << bench::KindName(kind);
        for (std::int64_t start : {std::int64_t{0}, std::int64_t{1}, std::int64_t{640 * 57 + 13},
                                   std::int64_t{640 * 200}, std::int64_t{640 * 399 + 639}}) {
            std::size_t piece = 0;
            while (piece + 1 < from.size() - 1 && from[piece + 1] <= start) {
                ++piece;
            }
            auto r = std::make_unique<TPCXScanLines>();
            ASSERT_TRUE(OpenPCXScanLinesAt(r.get(), fp, -1));
            Bytes window(PCXScanLinesWindowBytes(640));
            StartPCXScanLines(r.get(), 640, window.data());
            if (piece > 0) {
                PlacePCXScanLines(r.get(), at[piece], from[piece]);
            }
            ASSERT_TRUE(SkipPCXScanLines(r.get(), start));
            std::vector<Bytes> got;
            for (std::int64_t l = start; l < 640 * 400; l += 640) {
                const byte* line = NextPCXScanLine(r.get());
                ASSERT_NE(line, nullptr);
                got.emplace_back(line, line + std::min<std::int64_t>(640, 640 * 400 - l));
            }
            EXPECT_TRUE(got == LinesFrom(file, start, 640))
                << bench::KindName(kind) << " from " << start;
        }
        std::fclose(fp);
        std::remove(path.c_str());
    }
}

} // namespace
