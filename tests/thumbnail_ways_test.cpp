// Every way of writing a thumbnail (thumbnailer/thumbnail.h) against the
// line-by-line one, whose box filter keeps exact integer sums: the fast
// rows and the band filter, in plain code and with the vector loops, must
// write the very same PNG for every kind of picture at every size, and
// fail where it fails.
#include "bench/pictures.h"
#include "dcx_bytes.h"
#include "one_plane_twin.h"
#include "pcx/read_failure.h"
#include "pcx_bytes.h"
#include "pixel_rows/band_filter.h"
#include "plain_and_unmarked.h"
#include "thumbnailer/fast_shrink.h"
#include "thumbnailer/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_pcx::Bytes;
using thumbnailer::Outcome;

struct Written {
    Outcome outcome;
    Bytes png;
};

Written Thumbnail(const Bytes& file, int size, int way) {
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    std::FILE* out = std::tmpfile();
    Written w{thumbnailer::WriteThumbnailWithWay(in, size, out, way), {}};
    std::fclose(in);
    std::rewind(out);
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        w.png.insert(w.png.end(), buffer, buffer + n);
    }
    std::fclose(out);
    return w;
}

// Deterministic bytes: value v, then v + step, ... with now and then a
// repeat, so that the encoding has runs and literals and values of C0h
// and above.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t s = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        b[i] = (i > 0 && (s >> 28) < 6) ? b[i - 1] : static_cast<std::uint8_t>(s >> 20);
    }
    return b;
}

Bytes Picture(testing_pcx::HeaderFields f, int height, const Bytes& data, const Bytes& after) {
    f.yMax = static_cast<std::int16_t>(height - 1);
    return testing_pcx::Concat({testing_pcx::Header(f), testing_pcx::Encode(data), after});
}

testing_pcx::HeaderFields Fields(int width, int bytesPerLine, int planes, int bits) {
    testing_pcx::HeaderFields f;
    f.xMax = static_cast<std::int16_t>(width - 1);
    f.bytesPerLine = static_cast<std::int16_t>(bytesPerLine);
    f.planes = static_cast<std::uint8_t>(planes);
    f.bitsPerPixel = static_cast<std::uint8_t>(bits);
    return f;
}

struct Case {
    std::string name;
    Bytes file;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto bench = [&](bench::Kind kind, int w, int h) {
        cases.push_back(
            {std::string(bench::KindName(kind)) + "-" + std::to_string(w) + "x" + std::to_string(h),
             bench::EncodePCX(bench::MakePixels(kind, w, h), w, h)});
    };
    for (bench::Kind kind : bench::kKinds) {
        bench(kind, 333, 251);
    }
    bench(bench::Kind::Photo, 1000, 3);
    bench(bench::Kind::Drawing, 3, 700);
    Bytes photo = bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, 97, 61), 97, 61);
    // No colours after the data: the grey ramp.
    cases.push_back({"8-bit-grey", Bytes(photo.begin(), photo.end() - 769)});
    // Bytes after the colours, so that the last 769 are not them.
    Bytes junk = photo;
    junk.insert(junk.end(), {1, 2, 3, 4, 5});
    cases.push_back({"8-bit-junk-after-colours", junk});
    // A palette cut short: 100 colours and a part of one.
    cases.push_back({"8-bit-short-palette", Bytes(photo.begin(), photo.end() - 768 + 301)});
    // Lines longer than the width (the rest of each line is not shown).
    cases.push_back({"8-bit-wide-lines", Picture(Fields(50, 64, 1, 8), 40, Pattern(64 * 40, 1),
                                                 testing_pcx::Palette())});
    // A last run that reaches past the end of the image data: cut there,
    // the colours right after it.
    cases.push_back({"8-bit-run-past-end",
                     testing_pcx::Concat({testing_pcx::Header(50, 40, 50),
                                          testing_pcx::Encode(Pattern(50 * 40 - 5, 11)),
                                          Bytes{0xC0 | 20, 0xC7}, testing_pcx::Palette()})});
    // White from top to bottom of a tall picture: the sums down are
    // reduced before they grow past 16 bits.
    Bytes white(64 * 1200, 0xFF);
    cases.push_back(
        {"8-bit-white-tall", Picture(Fields(64, 64, 1, 8), 1200, white, testing_pcx::Palette())});
    // 24-bit, with and without a fourth plane.
    cases.push_back({"24-bit", Picture(Fields(131, 132, 3, 8), 77, Pattern(132 * 3 * 77, 2), {})});
    cases.push_back(
        {"24-bit-white-tall", Picture(Fields(70, 70, 3, 8), 900, Bytes(70 * 3 * 900, 0xFF), {})});
    cases.push_back({"32-bit", Picture(Fields(65, 66, 4, 8), 70, Pattern(66 * 4 * 70, 3), {})});
    // Bit planes and packed pixels, in the header's colours.
    cases.push_back(
        {"4-planes", Picture(Fields(203, 26, 4, 1), 150, Pattern(26 * 4 * 150, 5), {})});
    cases.push_back({"2-planes", Picture(Fields(41, 6, 2, 1), 30, Pattern(6 * 2 * 30, 13), {})});
    cases.push_back({"3-planes", Picture(Fields(64, 8, 3, 1), 64, Pattern(8 * 3 * 64, 6), {})});
    cases.push_back({"1-bit", Picture(Fields(301, 38, 1, 1), 99, Pattern(38 * 99, 7), {})});
    cases.push_back({"2-bit", Picture(Fields(320, 80, 1, 2), 200, Pattern(80 * 200, 8), {})});
    cases.push_back({"4-bit", Picture(Fields(77, 40, 1, 4), 33, Pattern(40 * 33, 9), {})});
    return cases;
}

// Pictures whose lines are shorter than their width: refused on every way.
std::vector<Case> ShortLineCases() {
    return {
        {"24-bit-short-lines", Picture(Fields(90, 60, 3, 8), 50, Pattern(60 * 3 * 50, 4), {})},
        {"4-planes-short-lines", Picture(Fields(100, 6, 4, 1), 40, Pattern(6 * 4 * 40, 12), {})},
        {"8-bit-short-lines",
         Picture(Fields(40, 30, 1, 8), 20, Pattern(30 * 20, 10), testing_pcx::Palette())},
    };
}

// 24-bit pictures in one plane, each pixel blue, green, red: the PNG of
// their three-plane twins, at full size and shrunk, on every way.
TEST(ThumbnailWays, TwentyFourBitsInOnePlaneGiveTheirTwinsPng) {
    int twins = 0;
    for (const Case& c : Cases()) {
        if (!c.name.starts_with("24-bit") && !c.name.starts_with("32-bit")) {
            continue;
        }
        ++twins;
        const Bytes twin = testing_pcx::OnePlaneTwin(c.file);
        ASSERT_FALSE(twin.empty()) << c.name;
        for (int size : {0, 7, 100}) {
            const Written reference = Thumbnail(c.file, size, 0);
            ASSERT_EQ(reference.outcome, Outcome::Written) << c.name;
            for (int way = 0; way < thumbnailer::ThumbnailWays(); ++way) {
                const Written w = Thumbnail(twin, size, way);
                EXPECT_EQ(w.outcome, Outcome::Written) << c.name << " at " << size;
                EXPECT_TRUE(w.png == reference.png) << c.name << " at " << size << ", way " << way;
            }
        }
    }
    EXPECT_GE(twins, 3);
}

TEST(ThumbnailWays, LinesShorterThanTheWidthAreRefusedOnEveryWay) {
    for (const Case& c : ShortLineCases()) {
        for (int size : {0, 7}) {
            for (int way = 0; way < thumbnailer::ThumbnailWays(); ++way) {
                EXPECT_EQ(Thumbnail(c.file, size, way).outcome, Outcome::ReadError)
                    << c.name << " at " << size << ", way " << way;
            }
        }
    }
}

TEST(ThumbnailWays, EveryWayWritesTheLineByLinePng) {
    ASSERT_GE(thumbnailer::ThumbnailWays(), 2);
    for (const Case& c : Cases()) {
        for (int size : {1, 7, 32, 100, 256}) {
            const Written reference = Thumbnail(c.file, size, 0);
            ASSERT_EQ(reference.outcome, Outcome::Written) << c.name << " at " << size;
            for (int way = 1; way < thumbnailer::ThumbnailWays(); ++way) {
                const Written w = Thumbnail(c.file, size, way);
                EXPECT_EQ(w.outcome, Outcome::Written)
                    << c.name << " at " << size << ", way " << way;
                EXPECT_TRUE(w.png == reference.png) << c.name << " at " << size << ", way " << way;
            }
        }
    }
}

// The same PNG when the picture is shared out among threads, whatever the
// number (more threads than output rows included). From a plain file,
// which the threads read at offsets.
Bytes SharedThumbnail(const Bytes& file, int size, int threads, Outcome* outcome) {
    const std::string path = testing_pcx::WriteTemp("thumbnail-ways-shared", file);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    std::FILE* out = std::tmpfile();
    pixel_rows::PictureRows shape;
    *outcome = Outcome::ReadError;
    if (pixel_rows::OpenPictureShape(&shape, in)) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        pixel_rows::FitSize(shape.width, shape.height, size, &w, &h);
        const thumbnailer::ShrinkSharing sharing{0, threads};
        // (A picture that fits is written at full size, not shrunk.)
        *outcome = w == shape.width && h == shape.height
                       ? thumbnailer::WriteThumbnail(in, size, out)
                       : thumbnailer::ShrinkFast(&shape, in, w, h, out, -1, &sharing);
    }
    std::fclose(in);
    std::remove(path.c_str());
    Bytes png;
    std::rewind(out);
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        png.insert(png.end(), buffer, buffer + n);
    }
    std::fclose(out);
    return png;
}

TEST(ThumbnailWaysOnThreads, SharedOutAmongThreadsTheSamePng) {
    for (const Case& c : Cases()) {
        for (int size : {1, 7, 100}) {
            const Written reference = Thumbnail(c.file, size, 0);
            for (int threads : {2, 3, 8}) {
                Outcome outcome;
                const Bytes png = SharedThumbnail(c.file, size, threads, &outcome);
                EXPECT_EQ(outcome, reference.outcome)
                    << c.name << " at " << size << ", " << threads;
                EXPECT_TRUE(png == reference.png) << c.name << " at " << size << ", " << threads;
            }
        }
    }
    // Cut short: a read error on every number of threads.
    const Bytes whole = bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, 400, 300), 400, 300);
    for (std::size_t cut : {whole.size() / 3, whole.size() - 800}) {
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int threads : {2, 5}) {
            Outcome outcome;
            SharedThumbnail(file, 50, threads, &outcome);
            EXPECT_EQ(outcome, Outcome::ReadError) << "cut at " << cut << ", " << threads;
        }
    }
}

// A DCX page takes every way from its offset, one thread or shared out,
// a page after it in the file or none: the PNG of the picture alone.
TEST(ThumbnailWaysOnThreads, DcxPagesTakeEveryWayFromTheirOffset) {
    const Bytes other = bench::EncodePCX(bench::MakePixels(bench::Kind::Drawing, 30, 20), 30, 20);
    for (const Case& c : Cases()) {
        // Past the end, then the page; and the page before another one.
        const Bytes dcxs[] = {
            testing_pcx::Concat({testing_pcx::DcxTable({0xFFFFFFF0, 4 + 4 * 3}), c.file}),
            testing_pcx::Dcx({c.file, other})};
        for (const Bytes& dcx : dcxs) {
            // (A palette cut short reads on into the next page's bytes.)
            if (&dcx != &dcxs[0] && c.name.find("short") != std::string::npos) {
                continue;
            }
            for (int size : {7, 100}) {
                const Written reference = Thumbnail(c.file, size, 0);
                for (int way = 0; way < thumbnailer::ThumbnailWays(); ++way) {
                    const Written w = Thumbnail(dcx, size, way);
                    EXPECT_EQ(w.outcome, reference.outcome) << c.name << " at " << size;
                    EXPECT_TRUE(w.png == reference.png)
                        << c.name << " at " << size << ", way " << way;
                }
                const std::string path = testing_pcx::WriteTemp("thumbnail-ways-dcx", dcx);
                std::FILE* in = std::fopen(path.c_str(), "rb");
                long start = 0;
                pixel_rows::PictureRows shape;
                ASSERT_TRUE(pixel_rows::SeekShownPicture(in, &start));
                ASSERT_TRUE(pixel_rows::OpenPictureShape(&shape, in));
                std::int32_t w = 0;
                std::int32_t h = 0;
                pixel_rows::FitSize(shape.width, shape.height, size, &w, &h);
                if (thumbnailer::ShrinksFast(&shape) && (w != shape.width || h != shape.height)) {
                    std::FILE* out = std::tmpfile();
                    const thumbnailer::ShrinkSharing sharing{0, 3};
                    EXPECT_EQ(thumbnailer::ShrinkFast(&shape, in, w, h, out, -1, &sharing),
                              reference.outcome);
                    Bytes png;
                    std::rewind(out);
                    std::uint8_t buffer[4096];
                    std::size_t n;
                    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
                        png.insert(png.end(), buffer, buffer + n);
                    }
                    std::fclose(out);
                    EXPECT_TRUE(png == reference.png) << c.name << " at " << size << ", shared";
                }
                std::fclose(in);
                std::remove(path.c_str());
            }
        }
    }
}

// A DCX file's first page is shrunk without being read through first; one
// whose data runs out leaves nothing written and gives way to the next
// page that reads whole, and alone it fails with the reason the page
// search gives. Read from memory and from a file (shared out there).
TEST(ThumbnailWaysOnThreads, ADcxFirstPageCutShortGivesWayToTheNext) {
    const Bytes next = bench::EncodePCX(bench::MakePixels(bench::Kind::Drawing, 30, 20), 30, 20);
    for (const Case& c : Cases()) {
        const Bytes cut(c.file.begin(),
                        c.file.begin() + static_cast<std::ptrdiff_t>(c.file.size() / 2));
        // The page cut short last in the file, so that its data runs out.
        const auto cutAt = static_cast<std::uint32_t>(4 + 4 * 3 + next.size());
        const Bytes twoPages =
            testing_pcx::Concat({testing_pcx::DcxTable({cutAt, 4 + 4 * 3}), next, cut});
        const Bytes onePage = testing_pcx::Concat({testing_pcx::DcxTable({4 + 4 * 2}), cut});
        for (int size : {7, 100}) {
            for (int way = 0; way < thumbnailer::ThumbnailWays(); ++way) {
                const Written reference = Thumbnail(next, size, way);
                const Written w = Thumbnail(twoPages, size, way);
                EXPECT_EQ(w.outcome, reference.outcome) << c.name << " at " << size;
                EXPECT_TRUE(w.png == reference.png) << c.name << " at " << size << ", way " << way;
            }
            const std::string path = testing_pcx::WriteTemp("thumbnail-ways-cut", onePage);
            std::FILE* in = std::fopen(path.c_str(), "rb");
            long start = 0;
            EXPECT_FALSE(pixel_rows::SeekShownPicture(in, &start)) << c.name;
            const TPCXFailure searched = *LastPCXFailure();
            for (bool fromFile : {false, true}) {
                std::rewind(in);
                std::FILE* out = std::tmpfile();
                std::FILE* from = fromFile ? in
                                           : fmemopen(const_cast<std::uint8_t*>(onePage.data()),
                                                      onePage.size(), "rb");
                EXPECT_EQ(thumbnailer::WriteThumbnail(from, size, out), Outcome::ReadError);
                const TPCXFailure* told = LastPCXFailure();
                EXPECT_EQ(told->reason, searched.reason) << c.name << " at " << size;
                EXPECT_EQ(told->line, searched.line) << c.name << " at " << size;
                EXPECT_EQ(told->lines, searched.lines) << c.name << " at " << size;
                EXPECT_EQ(std::ftell(out), 0) << c.name << ": nothing written";
                std::fclose(out);
                if (!fromFile) {
                    std::fclose(from);
                }
            }
            std::fclose(in);
            std::remove(path.c_str());
        }
    }
}

// Data without runs and palettes without their marker, at full size and
// shrunk, on every way and shared out: the PNG of the same picture written
// the usual way; cut short, the same read error.
TEST(ThumbnailWays, PlainDataAndUnmarkedPalettes) {
    std::vector<testing_pcx::SameAsUsual> cases = testing_pcx::PlainAndUnmarkedCases();
    // Large enough to be shared out among threads; now and then a byte
    // that as a run byte would count for more than it is.
    testing_pcx::HeaderFields f = Fields(400, 400, 1, 8);
    f.yMax = 299;
    Bytes data(400 * 300);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = i % 101 == 0 ? 0xC5 : static_cast<std::uint8_t>(i * 31 % 0xC0);
    }
    cases.push_back(
        {"large, uncompressed, palette without its marker",
         testing_pcx::Concat({testing_pcx::HeaderEncoded(f, 0), data, testing_pcx::Colours()}),
         testing_pcx::Concat({testing_pcx::HeaderEncoded(f, 1), testing_pcx::Encode(data),
                              Bytes{12}, testing_pcx::Colours()})});
    for (const testing_pcx::SameAsUsual& c : cases) {
        for (int size : {7, 500}) {
            const std::string where = c.name + " at " + std::to_string(size);
            const Written usual = Thumbnail(c.usual, size, 0);
            for (int way = 0; way < thumbnailer::ThumbnailWays(); ++way) {
                const Written w = Thumbnail(c.file, size, way);
                EXPECT_EQ(w.outcome, usual.outcome) << where << ", way " << way;
                EXPECT_TRUE(w.png == usual.png) << where << ", way " << way;
            }
            Outcome outcome;
            const Bytes png = SharedThumbnail(c.file, size, 3, &outcome);
            EXPECT_EQ(outcome, usual.outcome) << where << ", shared";
            EXPECT_TRUE(png == usual.png) << where << ", shared";
        }
    }
}

// A thumbnail too large to keep until the colours after the data are
// known: those are read first, then the rows go to the PNG as they come.
TEST(ThumbnailWays, ALargeThumbnailOfAPictureWithColoursAfterItsData) {
    const Bytes file =
        bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, 1300, 1200), 1300, 1200);
    const Written reference = Thumbnail(file, 1250, 0);
    ASSERT_EQ(reference.outcome, Outcome::Written);
    for (int way = 1; way < thumbnailer::ThumbnailWays(); ++way) {
        const Written w = Thumbnail(file, 1250, way);
        EXPECT_EQ(w.outcome, Outcome::Written) << "way " << way;
        EXPECT_TRUE(w.png == reference.png) << "way " << way;
    }
}

// A picture whose data ends early, at the start, in the middle and a byte
// before the end (a run's value missing): a read error on every way.
TEST(ThumbnailWays, DataEndingEarlyIsAReadErrorOnEveryWay) {
    const Bytes whole = bench::EncodePCX(bench::MakePixels(bench::Kind::Photo, 300, 200), 300, 200);
    const std::size_t data = whole.size() - 769;
    for (std::size_t cut : {std::size_t{130}, data / 2, data - 1}) {
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int way = 0; way < thumbnailer::ThumbnailWays(); ++way) {
            EXPECT_EQ(Thumbnail(file, 64, way).outcome, Outcome::ReadError)
                << "cut at " << cut << ", way " << way;
        }
    }
}

} // namespace
