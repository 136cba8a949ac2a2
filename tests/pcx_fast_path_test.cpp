// The block decoder (DecodePCXFile, on one thread and shared out among
// threads) against the unit-by-unit reader (DecodePCXFileByUnits) over a
// table of inputs: all must give null in the same cases and otherwise the
// same header, pixels and palette.
#include "pcx_streams.h"
#include "pictures.h"
#include "plain_and_unmarked.h"
#include "support/decode_by_units.h"

#include "emulated_pc/memory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

TPCX* DecodeVia(TPCX* (*decode)(std::FILE*), const Bytes& file, Stream kind) {
    auto stream = OpenStream(file, kind);
    return decode(stream->fp);
}

// Sharings that cut even small files into windows of a few bytes and
// pieces of one byte and up, so that every place the threads could cut is
// cut somewhere, and windows end inside runs, the data's end and the
// palette.
constexpr TPCXSharing kTinySharings[] = {
    {1, 64, 1, 3},
    {1, 200, 7, 2},
    {1, 4096, 333, 4},
};
const TPCXSharing* sharing = nullptr;

TPCX* DecodeShared(std::FILE* fp) {
    return DecodePCXFileShared(fp, sharing);
}

// Each way the one-thread reader has on this processor to decode 64 bytes
// at a time: the plain one and the vector ones.
int chunkLoop = 0;

TPCX* DecodeWithChunkLoop(std::FILE* fp) {
    return DecodePCXFileWithChunkLoop(fp, chunkLoop);
}

// Decodes `file` every way and through both kinds of stream; every result
// must match the unit-by-unit reader on the memory stream.
void ExpectSameBothWays(const Bytes& file) {
    TPCX* want = DecodeVia(DecodePCXFileByUnits, file, Stream::Memory);
    for (Stream kind : {Stream::Memory, Stream::Pipe, Stream::File}) {
        SCOPED_TRACE(kind == Stream::Pipe ? "pipe" : kind == Stream::File ? "file" : "memory");
        std::vector<TPCX*> results = {DecodeVia(DecodePCXFile, file, kind),
                                      DecodeVia(DecodePCXFileByUnits, file, kind),
                                      DecodeVia(DecodePCXFileOnOneThread, file, kind)};
        for (chunkLoop = 0; chunkLoop < PCXChunkLoops(); ++chunkLoop) {
            results.push_back(DecodeVia(DecodeWithChunkLoop, file, kind));
        }
        // One of them for each file (a crew of threads for each is slow).
        sharing = &kTinySharings[file.size() % std::size(kTinySharings)];
        results.push_back(DecodeVia(DecodeShared, file, kind));
        for (std::size_t way = 0; way < results.size(); ++way) {
            SCOPED_TRACE(testing::Message() << "way " << way);
            TPCX* pcx = results[way];
            ASSERT_EQ(pcx == nullptr, want == nullptr);
            if (pcx == nullptr) {
                continue;
            }
            EXPECT_EQ(0, std::memcmp(&pcx->header, &want->header, sizeof want->header));
            auto size = static_cast<std::size_t>(PCXBufferSize(&want->header));
            EXPECT_TRUE(std::equal(pcx->pbits, pcx->pbits + size, want->pbits))
                << "pixels differ, first at "
                << std::mismatch(pcx->pbits, pcx->pbits + size, want->pbits).first - pcx->pbits;
            ASSERT_EQ(pcx->pal.count, want->pal.count);
            EXPECT_EQ(0, std::memcmp(pcx->pal.entries, want->pal.entries,
                                     sizeof(TColor) * static_cast<std::size_t>(want->pal.count)));
        }
        for (TPCX* pcx : results) {
            FreePCX(pcx);
        }
    }
    FreePCX(want);
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

Bytes RandomUnits(std::mt19937& rng, std::size_t units, int maxCount = 63) {
    std::uniform_int_distribution<int> byteDist(0, 255);
    int runShare = std::uniform_int_distribution<int>(0, 100)(rng);
    Bytes out;
    for (std::size_t i = 0; i < units; ++i) {
        if (std::uniform_int_distribution<int>(0, 99)(rng) < runShare) {
            out.push_back(static_cast<byte>(0xC0 | byteDist(rng) % (maxCount + 1)));
            out.push_back(static_cast<byte>(byteDist(rng)));
        } else {
            out.push_back(static_cast<byte>(byteDist(rng) % 0xC0));
        }
    }
    return out;
}

TEST(PcxFastPath, HandMadeStreams) {
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"literals only", Concat({Header(200, 3, 200), Literals(600), Palette()})},
        {"one long run per line",
         Concat({Header(126, 4, 126), Repeat({0xFF, 7, 0xFF, 7}, 4), Palette()})},
        {"runs of one", Concat({Header(100, 2, 100), Repeat({0xC1, 0xC5}, 200), Palette()})},
        {"count-0 runs between literals",
         Concat({Header(90, 1, 90), Repeat({0xC0, 9, 1, 0xC0, 0xC0, 2, 3}, 30), Palette()})},
        {"count-0 run after the last unit",
         Concat({Header(80, 1, 80), Literals(80), Bytes{0xC0, 1}, Palette()})},
        {"a run carries on into the next line",
         Concat({Header(50, 3, 50), Repeat({0xFF, 4, 0xD7, 5, 1}, 3), Palette()})},
        {"palette marker inside the data",
         Concat({Header(100, 1, 100), Repeat({12, 0xCC, 12}, 20), Literals(40), Palette()})},
        {"no marker", Concat({Header(100, 1, 100), Literals(100), Bytes{13, 1, 2, 3}})},
        {"ends after the data", Concat({Header(100, 1, 100), Literals(100)})},
        {"ends one byte into a run", Concat({Header(100, 1, 100), Literals(90), Bytes{0xCA}})},
        {"data ends a byte short", Concat({Header(100, 1, 100), Literals(99)})},
        {"only a header", Header(100, 1, 100)},
        {"short header", Bytes(100, 0)},
        {"size not positive", Concat({Header(0, 0, 0), Literals(100), Palette()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameBothWays(c.file);
    }
}

// Every whole-picture reader, shared out on threads too, as the oracle;
// and the oracle reads each file as the same picture written the usual
// way: the colours without their marker shown, data without runs decoded.
TEST(PcxFastPath, PlainDataAndUnmarkedPalettes) {
    for (const SameAsUsual& c : PlainAndUnmarkedCases()) {
        SCOPED_TRACE(c.name);
        ExpectSameBothWays(c.file);
        TPCX* got = DecodeVia(DecodePCXFileByUnits, c.file, Stream::Memory);
        TPCX* usual = DecodeVia(DecodePCXFileByUnits, c.usual, Stream::Memory);
        ASSERT_EQ(got == nullptr, usual == nullptr);
        if (got != nullptr) {
            const auto size = static_cast<std::size_t>(PCXBufferSize(&got->header));
            EXPECT_TRUE(std::equal(got->pbits, got->pbits + size, usual->pbits));
            ASSERT_EQ(got->pal.count, usual->pal.count);
            EXPECT_EQ(0, std::memcmp(got->pal.entries, usual->pal.entries,
                                     sizeof(TColor) * static_cast<std::size_t>(got->pal.count)));
        }
        FreePCX(got);
        FreePCX(usual);
    }
    // The colours themselves, not the grey ramp.
    const Bytes unmarked = KindFile(kPictureKinds[4], 1, Colours());
    TPCX* pcx = DecodeVia(DecodePCXFile, unmarked, Stream::Pipe);
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(pcx->pal.count, 256);
    EXPECT_EQ(0, std::memcmp(pcx->pal.entries, Colours().data(), 768));
    FreePCX(pcx);
}

// Data stored without runs is not cut into counted pieces: a large such
// picture on four threads, every byte C0h and above in places.
TEST(PcxFastPathOnThreads, LargePlainData) {
    const TPCXSharing fourThreads = {1, 64 << 10, 4 << 10, 4};
    HeaderFields f;
    f.xMax = 999;
    f.yMax = 299;
    f.bytesPerLine = 1000;
    Bytes plain = HeaderEncoded(f, 0);
    const Bytes data = StoredData(300000);
    const Bytes coded = Concat({HeaderEncoded(f, 1), Encode(data), Bytes{12}, Colours()});
    plain = Concat({plain, data, Colours()});
    TPCX* want = DecodeVia(DecodePCXFileByUnits, coded, Stream::Memory);
    sharing = &fourThreads;
    for (Stream kind : {Stream::Memory, Stream::File}) {
        TPCX* got = DecodeVia(DecodeShared, plain, kind);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(std::equal(got->pbits, got->pbits + data.size(), want->pbits));
        EXPECT_EQ(0, std::memcmp(&got->pal, &want->pal, sizeof want->pal));
        FreePCX(got);
    }
    FreePCX(want);
}

TEST(PcxFastPath, RunsCutAtTheEndOfTheBuffer) {
    // Buffers of every size up to well past the distance the decoder
    // writes ahead (about 2 KiB), filled by literals and then runs that
    // overshoot the end.
    std::vector<int> sizes;
    for (int size = 1; size <= 3000; size += size < 100 || size > 1900 ? 1 : 37) {
        sizes.push_back(size);
    }
    for (int size : sizes) {
        for (auto lead : {0, 5, size / 2}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", literals " << lead);
            Bytes data = Literals(static_cast<std::size_t>(std::min(lead, size)));
            Bytes runs = Repeat({0xFF, 0x21, 0xC9, 0x22}, 4 + static_cast<std::size_t>(size / 70));
            ExpectSameBothWays(Concat({Header(size, 1, size), data, runs, Palette(5)}));
        }
    }
}

TEST(PcxFastPath, EveryTruncationOfASmallFile) {
    Bytes pixels(100 * 40);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<byte>(i / 9 % 3 == 0 ? i : i / 9 * 17);
    }
    Bytes file = Concat({Header(100, 40, 100), Encode(pixels), Palette(256)});
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        ExpectSameBothWays(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
    }
}

TEST(PcxFastPath, PaletteOfEveryShortLength) {
    for (int bytes : {0, 1, 2, 3, 4, 5, 6, 7, 10, 300, 766, 767, 768, 769, 800}) {
        SCOPED_TRACE(bytes);
        Bytes palette = Palette(267);
        palette.resize(static_cast<std::size_t>(1 + bytes));
        ExpectSameBothWays(Concat({Header(64, 2, 64), Literals(128), palette}));
    }
}

TEST(PcxFastPath, PaletteAroundABlockBoundary) {
    // The first block read holds the 64 KiB after the header. The picture
    // keeps its size while runs of one (two bytes for a pixel) stretch its
    // data, so that the marker and the palette fall on each side of the
    // end of that block, and across it at each offset into an entry.
    constexpr int kBlock = 64 * 1024;
    constexpr int kPixels = kBlock - 800;
    std::vector<int> stretches;
    for (int p = 786; p <= 804; ++p) {
        stretches.push_back(p);
    }
    for (int p : {30, 31, 32, 33, 34, 400, 401, 402}) {
        stretches.push_back(p);
    }
    for (int p : stretches) {
        SCOPED_TRACE(testing::Message() << "marker at data offset " << kPixels + p);
        Bytes data = Concat({Repeat({0xC1, 0xC7}, static_cast<std::size_t>(p)),
                             Literals(static_cast<std::size_t>(kPixels - p))});
        ExpectSameBothWays(Concat({Header(kPixels / 4, 4, kPixels / 4), data, Palette()}));
    }
}

TEST(PcxFastPath, RandomStreams) {
    std::mt19937 rng(20261222);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        int width = std::uniform_int_distribution<int>(1, 700)(rng);
        int height = std::uniform_int_distribution<int>(1, 12)(rng);
        std::size_t units = std::uniform_int_distribution<std::size_t>(0, 9000)(rng);
        Bytes tail = Palette(std::uniform_int_distribution<int>(0, 270)(rng));
        if (i % 5 == 0) {
            tail[0] = static_cast<byte>(rng()); // most often no marker
        }
        ExpectSameBothWays(Concat({Header(width, height, width), RandomUnits(rng, units), tail}));
    }
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(testing::Message() << "random bytes " << i);
        Bytes file(std::uniform_int_distribution<std::size_t>(0, 3000)(rng));
        std::generate(file.begin(), file.end(), [&] { return static_cast<byte>(rng()); });
        if (file.size() >= 128) {
            Bytes h = Header(std::uniform_int_distribution<int>(1, 400)(rng), 3, 400);
            std::copy(h.begin(), h.end(), file.begin());
        }
        ExpectSameBothWays(file);
    }
}

TEST(PcxFastPath, ShortRunsInEveryPlaceOfAChunk) {
    // The vector chunk loops take chunks whose runs are all of 4 or fewer
    // (AVX-512), and those of runs of 1 and 0 only (both), their own ways
    // and leave the rest to the plain code: random mixes of literals and short runs, with counts
    // up to 1, 4 and 5 so that chunks of each sort follow one another, a
    // run byte falls on every byte of a chunk (the last one too, its value
    // in the next chunk) and runs of one and 0 stand in long stretches.
    std::mt19937 rng(20261224);
    for (int maxCount : {1, 2, 4, 5, 6}) {
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(testing::Message() << "counts to " << maxCount << ", file " << i);
            int width = std::uniform_int_distribution<int>(64, 900)(rng);
            int height = std::uniform_int_distribution<int>(1, 8)(rng);
            std::size_t units = std::uniform_int_distribution<std::size_t>(100, 6000)(rng);
            Bytes data = RandomUnits(rng, units, maxCount);
            ExpectSameBothWays(Concat({Header(width, height, width), data, Palette()}));
        }
    }
    // Runs that shift by a byte against the chunks, chunk after chunk.
    for (std::size_t lead = 0; lead < 70; ++lead) {
        SCOPED_TRACE(testing::Message() << "lead " << lead);
        Bytes data =
            Concat({Literals(lead), Repeat({0xC4, 0xC9, 0xC2, 7, 0xC1, 0xC0, 0xC0, 3}, 300)});
        ExpectSameBothWays(Concat({Header(777, 1, 777), data, Palette()}));
    }
}

TEST(PcxFastPath, EveryCountLoopCountsTheUnits) {
    // The shared-out reader counts each piece with the fastest count loop
    // the processor runs; the others run on other processors. Each of them
    // over random whole units, short runs among them so that the vector
    // loops meet every sort of chunk, of every length around a chunk's.
    std::mt19937 rng(20261225);
    for (int maxCount : {1, 4, 63}) {
        for (std::size_t units = 0; units < 700; units += 1 + units / 20) {
            Bytes data = RandomUnits(rng, units, maxCount);
            std::int64_t want = 0;
            for (std::size_t at = 0; at < data.size(); ++at) {
                want += data[at] >= 0xC0 ? data[at++] & 0x3F : 1;
            }
            for (int loop = 0; loop < PCXCountLoops(); ++loop) {
                SCOPED_TRACE(testing::Message() << "counts to " << maxCount << ", " << units
                                                << " units, count loop " << loop);
                EXPECT_EQ(PCXCountUnitsWithLoop(data.data(), static_cast<std::int64_t>(data.size()),
                                                loop),
                          want);
            }
        }
    }
}

TEST(PcxFastPath, LargePictureOverManyBlocks) {
    // About 600 KiB of data, mixed literals and runs, ending in the palette.
    std::mt19937 rng(5);
    Bytes pixels(1000 * 1000);
    byte v = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (rng() % 3 == 0) {
            v = static_cast<byte>(rng());
        }
        pixels[i] = v;
    }
    ExpectSameBothWays(Concat({Header(1000, 1000, 1000), Encode(pixels), Palette()}));
}

TEST(PcxFastPathOnThreads, LargePicturesOfEveryKind) {
    // 8 MP and more, where DecodePCXFile shares the work out on a machine
    // with the cores; and shared out on four threads whatever the machine,
    // in windows that end inside the data many times. Every kind of
    // picture the benchmarks time, whole and cut short.
    const TPCXSharing fourThreads = {8000000, 1 << 20, 64 << 10, 4};
    for (bench::Kind kind : bench::kKinds) {
        SCOPED_TRACE(bench::KindName(kind));
        Bytes file = bench::EncodePCX(bench::MakePixels(kind, 4000, 2000), 4000, 2000);
        for (std::size_t length : {file.size(), file.size() / 2, file.size() - 769}) {
            SCOPED_TRACE(length);
            Bytes part(file.begin(), file.begin() + static_cast<long>(length));
            TPCX* want = DecodeVia(DecodePCXFileByUnits, part, Stream::Memory);
            sharing = &fourThreads;
            TPCX* shared = DecodeVia(DecodeShared, part, Stream::Memory);
            TPCX* got = DecodeVia(DecodePCXFile, part, Stream::Memory);
            // From a plain file the threads read their parts side by side.
            TPCX* sharedFile = DecodeVia(DecodeShared, part, Stream::File);
            TPCX* gotFile = DecodeVia(DecodePCXFile, part, Stream::File);
            ASSERT_EQ(want != nullptr, length != file.size() / 2);
            for (TPCX* pcx : {shared, got, sharedFile, gotFile}) {
                ASSERT_EQ(pcx == nullptr, want == nullptr);
                if (pcx == nullptr) {
                    continue;
                }
                auto size = static_cast<std::size_t>(PCXBufferSize(&want->header));
                EXPECT_TRUE(std::equal(pcx->pbits, pcx->pbits + size, want->pbits))
                    << "first difference at "
                    << std::mismatch(pcx->pbits, pcx->pbits + size, want->pbits).first - pcx->pbits;
                EXPECT_EQ(pcx->pal.count, want->pal.count);
                EXPECT_EQ(0, std::memcmp(&pcx->pal, &want->pal, sizeof want->pal));
            }
            FreePCX(want);
            FreePCX(shared);
            FreePCX(got);
            FreePCX(sharedFile);
            FreePCX(gotFile);
            EXPECT_EQ(platform::BlocksInUse(), 0);
        }
    }
}

TEST(PcxFastPath, FilesInTestData) {
    // Whatever sample pictures the suite keeps, read both ways.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(VISTELO_TEST_DATA, error)) {
        if (entry.path().extension() != ".pcx" && entry.path().extension() != ".PCX") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        ExpectSameBothWays(ReadFile(entry.path()));
    }
}

} // namespace
