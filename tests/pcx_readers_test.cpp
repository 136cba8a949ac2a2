// Every reader of PCX pictures held to the unit-at-a-time reader, in one
// table of readers x families of inputs: for each input (each page of a
// DCX file read from its offset), each way a reader has of reading it
// must give the same header, image data and palette, or fail for the same
// reason at the same place, having handed out nothing that reader did not
// read there; and keep no memory.
#include "pcx_readers.h"
#include "reader_cases.h"
#include "reading_checks.h"

// The thumbnailer's rows and the gdk-pixbuf module are readers too where
// they are built (not in the reader's own build for another processor).
#ifdef VISTELO_PIXBUF_CACHE
#include "pixbuf_readings.h"
#include "shown_rows.h"

#include "messages/module_messages.h"
#endif

#include "pcx/dcx.h"

#include <functional>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

#ifdef VISTELO_PIXBUF_CACHE
// The module's text ends with the reason.
void ExpectSameText(const Reading& want, const Way& way) {
    ASSERT_EQ(way.read.whole, want.whole)
        << "the measure: " << (want.whole ? "whole" : Describe(want.failure))
        << "; this way: " << (way.read.whole ? "whole" : way.text);
    if (!want.whole) {
        char reason[256];
        ModuleFailureText(&want.failure, reason, sizeof reason);
        ASSERT_NE(reason[0], '\0');
        EXPECT_TRUE(way.text.ends_with(reason)) << way.text << " / " << reason;
        return;
    }
    ASSERT_EQ(way.read.pixels.size(), want.pixels.size());
    EXPECT_TRUE(way.read.pixels == want.pixels)
        << "the pixels differ, first at "
        << std::mismatch(way.read.pixels.begin(), way.read.pixels.end(), want.pixels.begin())
                   .first -
               way.read.pixels.begin();
}

#endif

// Where the pictures of a file start: at 0, and for a DCX file at each
// offset of its table inside the file too (its start is then no picture).
std::vector<std::int64_t> PictureStarts(const Bytes& file) {
    std::vector<std::int64_t> starts{0};
    auto s = OpenStream(file, Stream::Memory);
    auto pages = std::make_unique<TDCXPages>();
    if (ReadDCXPages(pages.get(), s->fp)) {
        for (std::int16_t k = 0; k < pages->count; ++k) {
            const std::int64_t at = pages->offsets[k];
            if (at < static_cast<std::int64_t>(file.size()) &&
                std::find(starts.begin(), starts.end(), at) == starts.end()) {
                starts.push_back(at);
            }
        }
    }
    return starts;
}

using Read =
    std::function<std::vector<Way>(const Bytes& file, std::int64_t start, const Reading& measure)>;

struct Reader {
    const char* name;
    Read read;
    // Reads the picture the file shows (of a DCX file, the first page that
    // reads whole) as rows of pixels, rather than a picture from a place.
    bool showsPicture = false;
    // ... in the colours it is shown in, red, green and blue.
    bool inColours = false;
};

void PrintTo(const Reader& r, std::ostream* os) {
    *os << r.name;
}

std::vector<Way> WholeWays(const std::string& name, const std::function<TPCX*(std::FILE*)>& read,
                           const Bytes& file, std::int64_t start, std::vector<Stream> kinds) {
    std::vector<Way> ways;
    for (Stream kind : kinds) {
        auto s = OpenAt(file, start, kind);
        ways.push_back({name + ", " + StreamName(kind), FromRecord(read(s->fp))});
    }
    return ways;
}

// Sharings that cut even small files into windows of a few bytes and
// pieces of one byte and up, so that every place the threads could cut is
// cut somewhere, and windows end inside runs, the data's end and the
// palette. One of them for each file (a crew of threads for each is slow).
constexpr TPCXSharing kTinySharings[] = {
    {1, 64, 1, 3},
    {1, 200, 7, 2},
    {1, 4096, 333, 4},
};

std::vector<Way> Shared(const TPCXSharing& sharing, const Bytes& file, std::int64_t start,
                        std::vector<Stream> kinds) {
    return WholeWays(
        "shared out", [&](std::FILE* fp) { return DecodePCXFileShared(fp, &sharing); }, file, start,
        kinds);
}

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"WholePicture",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             std::vector<Way> ways = WholeWays("DecodePCXFile", DecodePCXFile, file, start,
                                               {std::begin(kEveryStream), std::end(kEveryStream)});
             const std::string path = WriteFileOfThisRun(file);
             ways.push_back({"LoadDCXPage", FromRecord(LoadDCXPage(
                                                path.c_str(), static_cast<std::uint32_t>(start)))});
             std::remove(path.c_str());
             return ways;
         }},
        {"UnitAtATime",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             return WholeWays("DecodePCXFileByUnits", DecodePCXFileByUnits, file, start,
                              {Stream::Pipe, Stream::File});
         }},
        {"OneThread",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             const std::vector<Stream> kinds(std::begin(kEveryStream), std::end(kEveryStream));
             std::vector<Way> ways = WholeWays("DecodePCXFileOnOneThread", DecodePCXFileOnOneThread,
                                               file, start, kinds);
             for (int loop = 0; loop < PCXChunkLoops(); ++loop) {
                 for (Way& w : WholeWays(
                          "chunk loop " + std::to_string(loop),
                          [loop](std::FILE* fp) { return DecodePCXFileWithChunkLoop(fp, loop); },
                          file, start, kinds)) {
                     ways.push_back(std::move(w));
                 }
             }
             return ways;
         }},
        {"SharedOutOnOneThread",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             return Shared({1, 4096, 100, 1}, file, start, {Stream::Memory, Stream::File});
         }},
        {"SharedOutInTinyWindows",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             return Shared(kTinySharings[file.size() % std::size(kTinySharings)], file, start,
                           {std::begin(kEveryStream), std::end(kEveryStream)});
         }},
        {"SharedOutOnThreeThreads",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             return Shared({1, 512, 61, 3}, file, start, {Stream::Memory, Stream::File});
         }},
        {"ImageBytesReader",
         [](const Bytes& file, std::int64_t start, const Reading& measure) {
             std::vector<Way> ways;
             for (Stream kind : {Stream::Memory, Stream::Pipe}) {
                 for (Pieces p : {Pieces::Lines, Pieces::Odd, Pieces::Random, Pieces::SkipSome}) {
                     ways.push_back({std::string(StreamName(kind)) + ", " + PiecesName(p),
                                     ByImageBytes(file, start, kind, p, measure)});
                 }
             }
             // One byte at a time only where that stays quick.
             if (!measure.whole || PCXBufferSize(&measure.header) < 200000) {
                 ways.push_back({"memory, single bytes", ByImageBytes(file, start, Stream::Memory,
                                                                      Pieces::Single, measure)});
             }
             ways.push_back({"file, all at once",
                             ByImageBytes(file, start, Stream::File, Pieces::All, measure)});
             return ways;
         }},
        {"ScanLineReader",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             std::vector<Way> ways;
             // Lines shorter than a chunk, about a window, longer than the block.
             for (std::int32_t lineBytes : {1, 37, 700, 16411, 70001}) {
                 for (int loop = 0; loop < PCXChunkLoops(); ++loop) {
                     ways.push_back({"lines of " + std::to_string(lineBytes) + ", chunk loop " +
                                         std::to_string(loop),
                                     ByScanLines(file, start, lineBytes, loop, false)});
                 }
             }
             ways.push_back({"at offsets, lines of 700", ByScanLines(file, start, 700, -1, true)});
             return ways;
         }},
        {"PushedDecoder",
         [](const Bytes& file, std::int64_t start, const Reading&) {
             std::vector<Way> ways;
             for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
                 ways.push_back(
                     {"pieces of " + std::to_string(piece), ByPieces(file, start, piece)});
             }
             return ways;
         }},
#ifdef VISTELO_PIXBUF_CACHE
        {"PixbufModule",
         [](const Bytes& file, std::int64_t, const Reading&) {
             std::vector<Way> ways;
             if (file.empty()) {
                 return ways; // gdk-pixbuf refuses it itself
             }
             auto told = [&](const std::string& name, PixbufReading r) {
                 ways.push_back({name, std::move(r.read), true, std::move(r.error)});
             };
             for (std::size_t piece : {std::size_t{7}, std::size_t{4096}, file.size()}) {
                 told("pieces of " + std::to_string(piece), ByPixbufLoader(file, piece));
             }
             if (ByPixbufFileHere()) {
                 told("from a file", ByPixbufFile(file));
             }
             return ways;
         },
         true, true},
        {"ThumbnailerRows",
         [](const Bytes& file, std::int64_t, const Reading&) {
             return std::vector<Way>{{"memory", ByPictureRows(file, Stream::Memory)},
                                     {"file", ByPictureRows(file, Stream::File)}};
         },
         true},
#endif
    };
    return readers;
}

class ReadersTable : public testing::TestWithParam<std::tuple<Reader, CaseFamily>> {};

TEST_P(ReadersTable, ReadsWhatTheUnitAtATimeReaderReads) {
    const auto& [reader, family] = GetParam();
    const std::vector<Input> inputs = family.inputs();
    ASSERT_FALSE(inputs.empty());
    if (family.inputs == TestPictures) {
        EXPECT_GT(inputs.size(), 40u) << "the test pictures are missing";
    }
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
#ifdef VISTELO_PIXBUF_CACHE
        if (reader.showsPicture) {
            pixel_rows::PictureRows shape;
            Reading want = ShownByUnits(input.file, &shape);
            if (reader.inColours) {
                want = InColours(want, shape);
            }
            for (const Way& way : reader.read(input.file, 0, want)) {
                SCOPED_TRACE(way.name);
                if (way.toldAsText) {
                    ExpectSameText(want, way);
                } else {
                    ExpectSame(want, way.read);
                }
            }
            if (HasFailure()) {
                return;
            }
            continue;
        }
#endif
        for (std::int64_t start : PictureStarts(input.file)) {
            SCOPED_TRACE(testing::Message() << "from byte " << start);
            const Reading want = ByUnits(input.file, start);
            for (const Way& way : reader.read(input.file, start, want)) {
                SCOPED_TRACE(way.name);
                ExpectSame(want, way.read);
            }
            EXPECT_EQ(platform::BlocksInUse(), 0);
            if (HasFailure()) {
                return; // the first input that differs tells enough
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadersTable,
                         testing::Combine(testing::ValuesIn(Readers()),
                                          testing::ValuesIn(CaseFamilies())),
                         [](const testing::TestParamInfo<ReadersTable::ParamType>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

} // namespace
