// The decoder that keeps its place, held to the unit-by-unit reader: the
// file handed over in pieces of every size (cutting runs between their
// count and value, runs across line ends, counts of 0), its image data
// taken into rooms of every size and passed over in stretches, gives the
// same bytes, the same palette, and fails where that reader fails.
#include "hostile_cases.h"
#include "pcx_readers.h"
#include "pcx_streams.h"
#include "pictures.h"
#include "plain_and_unmarked.h"
#include "reading_checks.h"

#include "pcx/decoder.h"

#include <filesystem>
#include <random>

using namespace testing_pcx;

namespace {

// What the decoder gave.
struct Decoded {
    bool loads = false;
    Bytes pixels;
    TPalette pal{};
    TPCXDecoder state{};
};

// The file in pieces drawn from `pieces`, the data into rooms drawn from
// `rooms` (0: passed over rather than decoded, the oracle's bytes put in
// their place), `enough` a random share of each room.
Decoded DecodeInPieces(const Bytes& file, std::vector<std::size_t> pieces,
                       std::vector<std::size_t> rooms, const Bytes& oracle, unsigned seed,
                       int chunkLoop) {
    std::minstd_rand random(seed);
    Decoded r;
    TPCXDecoder* d = &r.state;
    StartPCXDecoder(d, chunkLoop);
    std::size_t at = 0;
    std::size_t nextPiece = 0;
    std::size_t nextRoom = 0;
    Bytes room;
    while (at < file.size() && d->stage != kPCXStageDone && d->stage != kPCXStageFailed) {
        std::size_t n = pieces[nextPiece++ % pieces.size()];
        n = std::min(n, file.size() - at);
        // A copy of the piece alone, so that reading past it is caught.
        const Bytes piece(file.begin() + static_cast<long>(at),
                          file.begin() + static_cast<long>(at + n));
        TPCXInput in{piece.data(), piece.data() + piece.size()};
        while (PCXDecoderCanGoOn(d, &in)) {
            if (d->stage != kPCXStageData) {
                TakePCXBytes(d, &in);
                continue;
            }
            const std::size_t size = rooms[nextRoom++ % rooms.size()];
            if (size == 0) {
                const auto from = static_cast<std::size_t>(d->decoded);
                const std::int64_t skipped = SkipPCXData(d, &in, 1 + random() % 9000);
                const std::size_t to = from + static_cast<std::size_t>(skipped);
                r.pixels.resize(to);
                for (std::size_t i = from; i < to && i < oracle.size(); ++i) {
                    r.pixels[i] = oracle[i];
                }
                continue;
            }
            room.resize(std::max(room.size(), size));
            const std::size_t enough = 1 + random() % size;
            const std::size_t got = DecodePCXData(d, &in, room.data(), enough, size);
            EXPECT_LE(got, size);
            if (d->stage == kPCXStageData && in.at < in.end) {
                EXPECT_GE(got, enough) << "stopped early with input left";
            }
            r.pixels.insert(r.pixels.end(), room.begin(), room.begin() + static_cast<long>(got));
        }
        at += n;
    }
    EndPCXDecoder(d);
    r.loads = d->stage == kPCXStageDone;
    r.pal = d->pal;
    return r;
}

// What the decoder gave, held to the unit-by-unit reader: the same
// picture, or the same reason with the bytes it had decoded that reader's.
void ExpectSameAsUnits(const Bytes& file, const Decoded& r) {
    Reading got;
    got.whole = r.loads;
    got.header = r.state.header;
    got.pixels = r.pixels;
    got.pal = r.pal;
    if (!r.loads) {
        got.failure = Told(&r.state.failure);
    }
    ExpectSame(ByUnits(file, 0), got);
}

// The unit-by-unit reader's bytes: all of them, or those that came before
// its data ended.
Bytes UnitsPixels(const Bytes& file) {
    return ByUnits(file, 0).pixels;
}

// Pieces and rooms that cut units in every place, and large ones that let
// the chunk loops run.
const std::vector<std::vector<std::size_t>> kPieces = {
    {1}, {2}, {3, 1, 2}, {7}, {79, 81, 144}, {4096}, {65536}, {1, 65536, 2, 145}};
const std::vector<std::vector<std::size_t>> kRooms = {
    {1}, {5, 1}, {63, 64, 65}, {3000}, {70000}, {2200, 0, 9000}, {1 << 20}};

void CheckEveryWay(const Bytes& file) {
    const Bytes oracle = UnitsPixels(file);
    unsigned seed = 1;
    for (const auto& pieces : kPieces) {
        for (const auto& rooms : kRooms) {
            SCOPED_TRACE(testing::Message() << "pieces " << pieces[0] << " rooms " << rooms[0]);
            ExpectSameAsUnits(file, DecodeInPieces(file, pieces, rooms, oracle, ++seed, -1));
        }
    }
    for (int loop = 0; loop < PCXChunkLoops(); ++loop) {
        SCOPED_TRACE(loop);
        ExpectSameAsUnits(file, DecodeInPieces(file, {4096, 100}, {70000}, oracle, 7, loop));
    }
}

TEST(PcxDecoder, TestPicturesInPiecesOfEverySize) {
    for (const auto& entry : std::filesystem::directory_iterator(VISTELO_TEST_DATA)) {
        if (entry.path().extension() != ".pcx") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        CheckEveryWay(ReadFile(entry.path()));
    }
}

TEST(PcxDecoder, HostileFilesInPiecesOfEverySize) {
    for (const HostileFile& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        if (c.expected.loads && c.expected.bufferSize > (8 << 20)) {
            continue; // left to the whole-picture readers' tests
        }
        const Bytes oracle = UnitsPixels(c.file);
        for (const auto& pieces : {std::vector<std::size_t>{1}, std::vector<std::size_t>{4096}}) {
            ExpectSameAsUnits(c.file, DecodeInPieces(c.file, pieces, {3000, 0}, oracle, 3, -1));
        }
    }
}

TEST(PcxDecoder, GeneratedPicturesAcrossChunksAndPieces) {
    for (bench::Kind kind : bench::kKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Bytes file = bench::EncodePCX(bench::MakePixels(kind, 301, 97), 301, 97);
        CheckEveryWay(file);
    }
}

// Runs cut between count and value at every piece end, runs of 0, runs
// across lines and past the end of the data, palettes cut short.
TEST(PcxDecoder, UnitsCutEverywhere) {
    const Bytes head = Header(Fields(0, 0, 9, 3, 10, 1));
    const Bytes runs = {0xC0, 0x55, 0xC7, 0x01, 0xFF, 0xC2, 0xC3, 0x05, 0xC1, 0xC1, 0xC0, 0x00,
                        0xFF, 0xEE, 0x12, 0xC9, 0x02, 0xFF, 0x00, 0xFF, 0x33, 0xFF, 0x44};
    Bytes data;
    while (data.size() < 60) {
        data.insert(data.end(), runs.begin(), runs.end());
    }
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        for (int palette : {-1, 0, 1, 10, 255, 256, 300}) {
            SCOPED_TRACE(testing::Message() << cut << " " << palette);
            Bytes file = Concat({head, Bytes(data.begin(), data.begin() + static_cast<long>(cut))});
            if (palette >= 0) {
                file.push_back(12);
                const Bytes entries = Palette(256);
                for (int i = 0; i < 3 * palette + 1 && i < 3 * 300; ++i) {
                    file.push_back(entries[static_cast<std::size_t>(i) % entries.size()]);
                }
            }
            const Bytes oracle = UnitsPixels(file);
            for (std::size_t p : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
                ExpectSameAsUnits(file, DecodeInPieces(file, {p}, {1, 3}, oracle, 5, -1));
            }
        }
    }
}

// Data stored without runs and palettes without their marker, in pieces
// of every size: as the oracle reads them, which is as it reads the same
// pictures written the usual way; cut short, the same reason.
TEST(PcxDecoder, PlainDataAndUnmarkedPalettes) {
    for (const SameAsUsual& c : PlainAndUnmarkedCases()) {
        SCOPED_TRACE(c.name);
        CheckEveryWay(c.file);
        const Decoded got = DecodeInPieces(c.file, {1}, {3000}, UnitsPixels(c.file), 3, -1);
        const Decoded usual = DecodeInPieces(c.usual, {1}, {3000}, UnitsPixels(c.usual), 3, -1);
        ASSERT_EQ(got.loads, usual.loads);
        if (!got.loads) {
            EXPECT_EQ(got.state.failure.reason, usual.state.failure.reason);
            EXPECT_EQ(got.state.failure.line, usual.state.failure.line);
            EXPECT_EQ(got.state.failure.lines, usual.state.failure.lines);
            continue;
        }
        EXPECT_EQ(got.pixels, usual.pixels);
        ASSERT_EQ(got.pal.count, usual.pal.count);
        EXPECT_EQ(std::memcmp(got.pal.entries, usual.pal.entries, sizeof(TColor) * got.pal.count),
                  0);
    }
}

TEST(PcxDecoder, SaysWhyItFailed) {
    TPCXDecoder d;
    StartPCXDecoder(&d, -1);
    const Bytes shortHeader(100, 10);
    TPCXInput in{shortHeader.data(), shortHeader.data() + shortHeader.size()};
    TakePCXBytes(&d, &in);
    EndPCXDecoder(&d);
    EXPECT_EQ(d.stage, kPCXStageFailed);
    EXPECT_EQ(d.failure.reason, kPCXHeaderShort);
    EXPECT_EQ(d.failure.lines, 100);

    const Bytes noSize = Header(Fields(0, 10, 319, 5, 320, 1));
    StartPCXDecoder(&d, -1);
    in = {noSize.data(), noSize.data() + noSize.size()};
    TakePCXBytes(&d, &in);
    EXPECT_EQ(d.stage, kPCXStageFailed);
    EXPECT_EQ(d.failure.reason, kPCXNoSize);
    EXPECT_EQ(d.failure.height, -4);

    // 10 x 4, data for two lines and a half.
    const Bytes cut = Concat({Header(Fields(0, 0, 9, 3, 10, 1)), Bytes(25, 1)});
    StartPCXDecoder(&d, -1);
    in = {cut.data(), cut.data() + cut.size()};
    TakePCXBytes(&d, &in);
    byte room[64];
    EXPECT_EQ(DecodePCXData(&d, &in, room, 64, 64), 25u);
    EndPCXDecoder(&d);
    EXPECT_EQ(d.failure.reason, kPCXDataEnded);
    EXPECT_EQ(d.failure.line, 3);
    EXPECT_EQ(d.failure.lines, 4);
}

} // namespace
