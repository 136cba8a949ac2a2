// The scan line reader (pcx/pcx_scan_lines.h) cut into pieces that decode
// on their own and started anywhere, held to the image bytes reader. Read
// from the start, with every chunk loop and lines of every length, it is
// held to the unit-at-a-time reader by the readers' table
// (pcx_readers_test.cpp).
#include "bench/pictures.h"
#include "pcx/pcx_image_bytes.h"
#include "pcx/pcx_scan_lines.h"
#include "pcx_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_pcx::Bytes;

std::FILE* Open(const Bytes& file) {
    return fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
}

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
