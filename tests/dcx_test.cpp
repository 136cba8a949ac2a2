// DCX files: the table of page offsets, a page read from its offset alone,
// and the search for the page a file shows. Every page read from its offset
// by each of the PCX reader's ways of reading is held to the unit-at-a-time
// reader by the readers' table (pcx_readers_test.cpp).
#include "dcx_bytes.h"
#include "owned_picture.h"
#include "pcx_streams.h"
#include "picture_folder.h"

#include "emulated_pc/memory.h"
#include "pcx/dcx.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace testing_pcx;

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

// A file of `size` bytes as the search sees it: what trying the page at
// each offset tells (any other offset is refused), and what was tried.
struct ModelFile {
    std::int64_t size;
    std::map<std::uint32_t, TDCXPageRead> pages;
    std::vector<std::uint32_t> tried;
    std::int64_t read = 0; // by the pages tried, to their ends or the file's

    static TDCXPageRead Try(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
        auto* file = static_cast<ModelFile*>(context);
        file->tried.push_back(offset);
        const auto page = file->pages.find(offset);
        const TDCXPageRead read = page == file->pages.end() ? kDCXPageRefused : page->second;
        if (read != kDCXPageRefused) {
            file->read += file->size - offset; // at worst: a whole page may end sooner
        }
        if (read == kDCXPageCutShort) {
            *fileEnd = file->size;
        }
        return read;
    }

    std::int16_t Find(const std::vector<std::uint32_t>& offsets) {
        return FindWholeDCXPage(offsets.data(), static_cast<std::int16_t>(offsets.size()), Try,
                                this);
    }

    std::int16_t FindAfterReading(const std::vector<std::uint32_t>& offsets, std::int64_t spent) {
        return FindWholeDCXPageAfterReading(
            offsets.data(), static_cast<std::int16_t>(offsets.size()), Try, this, spent);
    }
};

constexpr TDCXPageRead kWhole = kDCXPageWhole;
constexpr TDCXPageRead kCut = kDCXPageCutShort;

// The first page that reads whole, in the table's order, but for pages
// that start at or after one cut short, which have no more of the file.
TEST(DcxSearch, TheFirstWholePageOfThoseThatCanBeWhole) {
    struct Case {
        const char* name;
        std::map<std::uint32_t, TDCXPageRead> pages;
        std::vector<std::uint32_t> table;
        int found;
        std::vector<std::uint32_t> tried;
    };
    const Case cases[] = {
        {"the first", {{100, kWhole}, {200, kWhole}}, {100, 200}, 0, {100}},
        {"refused pages are passed over",
         {{300, kWhole}},
         {0xFFFFFFFF, 4, 300},
         2,
         {0xFFFFFFFF, 4, 300}},
        {"the file's last page cut short, an earlier one whole",
         {{900, kCut}, {100, kWhole}},
         {900, 100},
         1,
         {900, 100}},
        {"pages at or after one cut short are not tried",
         {{100, kCut}, {500, kWhole}, {50, kWhole}},
         {100, 500, 100, 50},
         3,
         {100, 50}},
        {"none whole", {{100, kCut}, {60, kCut}}, {100, 100, 60, 70}, -1, {100, 60}},
        {"no pages", {}, {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFile file{1000, c.pages, {}};
        EXPECT_EQ(file.Find(c.table), c.found);
        EXPECT_EQ(file.tried, c.tried);
    }
}

// Whatever the table, the pages tried read no more than twice the file.
TEST(DcxSearch, ThePagesTriedReadAtMostTwiceTheFile) {
    constexpr std::int64_t kSize = 10'000'000;
    constexpr std::uint32_t kFirst = 4 + 4 * 1024;
    std::vector<std::uint32_t> copies(1023);
    for (std::size_t k = 0; k < copies.size(); ++k) {
        copies[k] = kFirst + 128 * static_cast<std::uint32_t>(k);
    }
    std::vector<std::uint32_t> backwards(copies.rbegin(), copies.rend());
    std::vector<std::uint32_t> spread(1023);
    for (std::size_t k = 0; k < spread.size(); ++k) {
        spread[k] = static_cast<std::uint32_t>(kSize - 1 - 9000 * k); // the last first
    }
    struct Case {
        const char* name;
        std::vector<std::uint32_t> table;
        std::size_t mostTried;
    };
    const Case cases[] = {
        {"one page named 1023 times", std::vector<std::uint32_t>(1023, kFirst), 1},
        {"each at its own copy of the page", copies, 1},
        {"the copies from the last to the first", backwards, 2},
        {"pages all over the file, the last first", spread, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFile file{kSize, {}, {}};
        for (std::uint32_t offset : c.table) {
            file.pages[offset] = kCut;
        }
        // A whole page at the start, which the search may not reach.
        std::vector<std::uint32_t> table = c.table;
        table.push_back(kFirst - 128);
        file.pages[kFirst - 128] = kWhole;
        const std::int16_t found = file.Find(table);
        EXPECT_LE(file.read, 2 * kSize);
        EXPECT_LE(file.tried.size(), c.mostTried + 1);
        EXPECT_TRUE(found == -1 || found == static_cast<std::int16_t>(table.size() - 1));
    }
}

// What a reader read of the file for its pages before the search (their
// headers) counts against the same twice the file: the first page is
// tried whatever was read, the others while all of it stays within.
TEST(DcxSearch, WhatWasReadBeforeCountsAgainstTwiceTheFile) {
    struct Case {
        std::int64_t spent;
        int found;
        std::vector<std::uint32_t> tried;
    };
    // A page cut short, 100 bytes to the end of the file of 1000; then one
    // whole, 900 bytes at worst.
    const Case cases[] = {
        {0, 1, {900, 100}},
        {1000, 1, {900, 100}},
        {1001, -1, {900}},
        {5000, -1, {900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spent);
        ModelFile file{1000, {{900, kCut}, {100, kWhole}}, {}};
        EXPECT_EQ(file.FindAfterReading({900, 100}, c.spent), c.found);
        EXPECT_EQ(file.tried, c.tried);
    }
}

// Without the file's size the search cannot bound another try: it stops.
TEST(DcxSearch, APageCutShortWithoutTheFileSizeEndsTheSearch) {
    struct Unsized {
        static TDCXPageRead Try(void* context, std::uint32_t, std::int64_t*) {
            ++*static_cast<int*>(context);
            return kDCXPageCutShort;
        }
    };
    int tries = 0;
    const std::uint32_t table[] = {500, 100, 50};
    EXPECT_EQ(FindWholeDCXPage(table, 3, Unsized::Try, &tries), -1);
    EXPECT_EQ(tries, 1);
}

// TryDCXPage loads as LoadDCXPage does, and says why a page did not load.
TEST(DcxSearch, TryingAPageTellsWhyItDidNotLoad) {
    const Bytes a = NumberedPicture(1);
    Bytes file = Concat({DcxTable({16, 8}), a});
    const std::string whole = WriteTemp("whole.dcx", file);
    file.resize(file.size() - 2000);
    const std::string cut = WriteTemp("cut.dcx", file);
    // A page whose lines cannot hold its width is refused at its header,
    // its data complete or not; one whose first byte is not 0Ah and whose
    // data runs out is cut short all the same.
    HeaderFields shortLines;
    shortLines.xMax = 99;
    shortLines.bytesPerLine = 10;
    const std::string refused =
        WriteTemp("refused.dcx", Concat({DcxTable({12}), Header(shortLines), Bytes(5, 1)}));
    Bytes notPcx = Concat({DcxTable({12}), Header(100, 100, 100), Bytes(50, 1)});
    notPcx[12] = 0x0B;
    const std::string oddMaker = WriteTemp("odd.dcx", notPcx);
    struct Case {
        std::string path;
        std::uint32_t offset;
        TDCXPageRead read;
    };
    const Case cases[] = {
        {whole, 16, kDCXPageWhole},
        {cut, 16, kDCXPageCutShort},
        {cut, 8, kDCXPageRefused},
        {cut, 0xFFFFFFF0, kDCXPageRefused},
        {whole + ".none", 16, kDCXPageRefused},
        {refused, 12, kDCXPageRefused},
        {oddMaker, 12, kDCXPageCutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.offset));
        TDCXPageRead read = kDCXPageWhole;
        std::int64_t end = -1;
        Picture page(TryDCXPage(c.path.c_str(), c.offset, &read, &end));
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(page != nullptr, c.read == kDCXPageWhole);
        if (c.path == cut && c.read == kDCXPageCutShort) {
            EXPECT_EQ(end, static_cast<std::int64_t>(file.size()));
        }
        if (c.path == oddMaker) {
            EXPECT_EQ(end, static_cast<std::int64_t>(notPcx.size()));
        }
    }
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

} // namespace
