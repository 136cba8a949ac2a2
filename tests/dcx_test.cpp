// DCX files: the table of page offsets, and every page read from its offset
// by each of the PCX reader's ways of reading, as if it were a file of its
// own.
#include "dcx_bytes.h"
#include "owned_picture.h"
#include "pcx_streams.h"
#include "picture_folder.h"
#include "support/decode_by_units.h"

#include "emulated_pc/memory.h"
#include "emulated_pc/pc.h"
#include "pcx/dcx.h"
#include "pcx/pcx_lines.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace testing_pcx;

const std::string kData = VISTELO_TEST_DATA;

struct TableCase {
    const char* name;
    Bytes file;
    bool isDcx;
    std::vector<std::uint32_t> offsets;
    bool closed;
};

TEST(DcxTable, OffsetsUpToTheClosingZeroAtMost1023) {
    std::vector<std::uint32_t> many(1100);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<std::uint32_t>(5000 + i);
    }
    const std::vector<std::uint32_t> first1023(many.begin(), many.begin() + 1023);
    const TableCase cases[] = {
        {"three pages",
         Concat({DcxTable({16, 200, 0x80000000}), Bytes(300, 1)}),
         true,
         {16, 200, 0x80000000},
         true},
        {"offsets in any order, equal ones too",
         DcxTable({900, 20, 900, 4}),
         true,
         {900, 20, 900, 4},
         true},
        {"what follows the 0 is not the table", DcxTable({100, 0, 200}), true, {100}, true},
        {"no pages", DcxTable({}), true, {}, true},
        {"the number alone", DcxTable({}, false), true, {}, false},
        {"a table cut short inside an offset",
         Concat({DcxTable({40, 50}, false), Bytes{7, 7}}),
         true,
         {40, 50},
         false},
        {"no closing 0: the first 1023", DcxTable(many, false), true, first1023, false},
        {"1023 offsets and a 0 after them", DcxTable(first1023, true), true, first1023, false},
        {"a PCX file", Concat({Header(4, 2, 4), Bytes(8, 1)}), false, {}, false},
        {"three bytes of the number", Bytes{0xB1, 0x68, 0xDE}, false, {}, false},
        {"the number's bytes the other way round",
         Bytes{0x3A, 0xDE, 0x68, 0xB1, 0, 0, 0, 0},
         false,
         {},
         false},
        {"an empty file", Bytes{}, false, {}, false},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = OpenStream(c.file, Stream::Memory);
        TDCXPages pages;
        std::memset(&pages, 0xAB, sizeof pages);
        ASSERT_EQ(ReadDCXPages(&pages, stream->fp), c.isDcx);
        ASSERT_EQ(pages.count, static_cast<std::int16_t>(c.offsets.size()));
        EXPECT_EQ(std::vector<std::uint32_t>(pages.offsets, pages.offsets + pages.count),
                  c.offsets);
        EXPECT_EQ(pages.closed != 0, c.closed);
    }
}

// The decoded picture, as bytes that tell two pictures apart.
std::string Contents(const TPCX* pcx) {
    if (pcx == nullptr) {
        return "(none)";
    }
    std::string s(reinterpret_cast<const char*>(&pcx->header), sizeof pcx->header);
    s.append(reinterpret_cast<const char*>(&pcx->pal.count), sizeof pcx->pal.count);
    s.append(reinterpret_cast<const char*>(pcx->pal.entries),
             3 * static_cast<std::size_t>(pcx->pal.count));
    s.append(reinterpret_cast<const char*>(pcx->pbits),
             static_cast<std::size_t>(PCXBufferSize(&pcx->header)));
    return s;
}

// The line reader's bytes and palette in a record, as the others give them.
TPCX* ReadByLines(std::FILE* fp) {
    auto lines = std::make_unique<TPCXLines>();
    if (!OpenPCXLines(lines.get(), fp)) {
        return nullptr;
    }
    auto* pcx = static_cast<TPCX*>(pc::farmalloc(sizeof(TPCX)));
    pcx->header = lines->header;
    pcx->pbits = static_cast<phbyte>(pc::farmalloc(lines->lsize));
    if (!ReadPCXBytes(lines.get(), pcx->pbits, lines->lsize)) {
        FreePCX(pcx);
        return nullptr;
    }
    ReadPCXLinesPalette(lines.get(), &pcx->pal);
    return pcx;
}

const TPCXSharing kThreeThreads = {1, 512, 61, 3};

TPCX* ReadShared(std::FILE* fp) {
    return DecodePCXFileShared(fp, &kThreeThreads);
}

TEST(DcxPages, EachPageReadsAsItsOwnFileByEveryReader) {
    // 8-bit pages with palettes of their own, a 1-bit page and a 24-bit one,
    // each followed by another page.
    const std::vector<std::string> files = {
        kData + "/pil-320x200.pcx", kData + "/convert/pillow-1bit.pcx", kData + "/pil-161x101.pcx",
        kData + "/convert/pillow-rgb.pcx", kData + "/netpbm-40colours-8bit-75x30.pcx"};
    std::vector<Bytes> pages;
    for (const std::string& f : files) {
        pages.push_back(ReadFile(f));
        ASSERT_FALSE(pages.back().empty()) << f;
    }
    const Bytes dcx = Dcx(pages);
    const std::vector<std::uint32_t> offsets = DcxOffsets(pages);
    const std::string path = WriteTemp("pages.dcx", dcx);
    using Reader = TPCX* (*)(std::FILE*);
    const std::pair<const char*, Reader> readers[] = {
        {"DecodePCXFile", DecodePCXFile},       {"one thread", DecodePCXFileOnOneThread},
        {"unit by unit", DecodePCXFileByUnits}, {"three threads", ReadShared},
        {"line by line", ReadByLines},
    };
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        Picture own(LoadPCX(files[k].c_str()));
        ASSERT_NE(own, nullptr);
        const std::string want = Contents(own.get());
        Picture page(LoadDCXPage(path.c_str(), offsets[k]));
        EXPECT_EQ(Contents(page.get()), want);
        for (Stream kind : {Stream::Memory, Stream::File}) {
            for (auto [name, read] : readers) {
                SCOPED_TRACE(std::string(name) + (kind == Stream::File ? ", file" : ", memory"));
                auto stream = OpenStream(dcx, kind);
                TDCXPages table;
                ASSERT_TRUE(ReadDCXPages(&table, stream->fp));
                ASSERT_EQ(table.count, static_cast<std::int16_t>(files.size()));
                ASSERT_TRUE(SeekDCXPage(stream->fp, table.offsets[k]));
                Picture got(read(stream->fp));
                EXPECT_EQ(Contents(got.get()), want);
            }
        }
    }
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

// A page's reading starts at its offset: what comes before it, even a
// picture that reads on into it, is nothing to it; and a page cut short by
// the end of the file fails alone.
TEST(DcxPages, APageIsReadFromItsOffsetOnly) {
    const Bytes a = NumberedPicture(1);
    const Bytes b = NumberedPicture(2);
    Bytes file = Dcx({a, b});
    std::vector<std::uint32_t> offsets = DcxOffsets({a, b});
    file.resize(file.size() - 2000); // b's data ends early
    const std::string path = WriteTemp("cut.dcx", file);
    {
        Picture first(LoadDCXPage(path.c_str(), offsets[0]));
        Picture own(Decode(a));
        EXPECT_EQ(Contents(first.get()), Contents(own.get()));
    }
    EXPECT_EQ(LoadDCXPage(path.c_str(), offsets[1]), nullptr);
    EXPECT_EQ(LoadDCXPage(path.c_str(), static_cast<std::uint32_t>(file.size())), nullptr);
    EXPECT_EQ(LoadDCXPage(path.c_str(), 0xFFFFFFFF), nullptr);
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

} // namespace
