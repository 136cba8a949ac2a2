// The block decoder (DecodePCXFile, on one thread and shared out among
// threads) against the unit-by-unit reader (DecodePCXFileByUnits) where the
// readers' table (pcx_readers_test.cpp) does not reach: data stored without
// runs against the same picture written the usual way, large pictures on
// four threads, and the count loops on their own.
#include "pcx_readers.h"
#include "pcx_streams.h"
#include "pictures.h"
#include "plain_and_unmarked.h"
#include "reading_checks.h"
#include "support/decode_by_units.h"

#include "emulated_pc/memory.h"

#include <algorithm>
#include <cstring>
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

// Decodes `file` every way and through every kind of stream; each is held
// to the unit-by-unit reader on the memory stream.
void ExpectSameBothWays(const Bytes& file) {
    const Reading want = ByUnits(file, 0);
    for (Stream kind : {Stream::Memory, Stream::Pipe, Stream::File}) {
        SCOPED_TRACE(StreamName(kind));
        std::vector<TPCX* (*)(std::FILE*)> ways = {DecodePCXFile, DecodePCXFileByUnits,
                                                   DecodePCXFileOnOneThread};
        for (chunkLoop = 0; chunkLoop < PCXChunkLoops(); ++chunkLoop) {
            SCOPED_TRACE(testing::Message() << "chunk loop " << chunkLoop);
            ExpectSame(want, FromRecord(DecodeVia(DecodeWithChunkLoop, file, kind)));
        }
        // One of them for each file (a crew of threads for each is slow).
        sharing = &kTinySharings[file.size() % std::size(kTinySharings)];
        ways.push_back(DecodeShared);
        for (std::size_t way = 0; way < ways.size(); ++way) {
            SCOPED_TRACE(testing::Message() << "way " << way);
            ExpectSame(want, FromRecord(DecodeVia(ways[way], file, kind)));
        }
    }
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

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
            const Reading want = ByUnits(part, 0);
            ASSERT_EQ(want.whole, length != file.size() / 2);
            sharing = &fourThreads;
            // From a plain file the threads read their parts side by side.
            for (Stream stream : {Stream::Memory, Stream::File}) {
                SCOPED_TRACE(StreamName(stream));
                ExpectSame(want, FromRecord(DecodeVia(DecodeShared, part, stream)));
                ExpectSame(want, FromRecord(DecodeVia(DecodePCXFile, part, stream)));
            }
            EXPECT_EQ(platform::BlocksInUse(), 0);
        }
    }
}

} // namespace
