// DCX files whose tables would have a reader that tries page after page
// read the whole file once a page, and the measure of what they cost a
// reader: the bytes it reads, against the file's size.
#pragma once

#include "bytes_read.h"
#include "dcx_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_pcx {

struct CostlyDcxFile {
    std::string name;
    Bytes file;
};

// Each `size` bytes long, all of a page cut short: its header claims
// 8000 x 8000 pixels and its image data, literal bytes to the end of the
// file, holds far fewer. First the page named by a table of one entry;
// then tables of 1023 entries: all naming that page, and each naming its
// own copy of the page's header (the headers one after the other, then
// the data), in the file's order and from the last to the first.
inline std::vector<CostlyDcxFile> CostlyDcxFiles(std::size_t size) {
    const Bytes page = Header(8000, 8000, 8000);
    constexpr std::uint32_t kAfterTable = 4 + 4 * 1024;
    std::vector<std::uint32_t> copies;
    Bytes headers;
    for (std::uint32_t k = 0; k < 1023; ++k) {
        copies.push_back(kAfterTable + 128 * k);
        headers.insert(headers.end(), page.begin(), page.end());
    }
    std::vector<CostlyDcxFile> files = {
        {"one entry", Concat({DcxTable({4 + 4 * 2}), page})},
        {"1023 entries naming one page",
         Concat({DcxTable(std::vector<std::uint32_t>(1023, kAfterTable)), page})},
        {"1023 pages, each its own header", Concat({DcxTable(copies), headers})},
        {"the same from the last to the first",
         Concat({DcxTable(std::vector<std::uint32_t>(copies.rbegin(), copies.rend())), headers})},
    };
    for (CostlyDcxFile& f : files) {
        f.file.resize(std::max(size, f.file.size()), 1);
    }
    return files;
}

// The table's block, read whole however short the table is.
constexpr long long kTableBlock = 4096;

// Each of the files, as they come and padded to 1 MB, costs `read` at most
// `times` its size in bytes read, and `more` (the table's block), every
// byte counted: each header read again, each stdio buffer refilled, each
// page tried, the reason's own reading.
template <class Read>
void ExpectCostOfTheirSize(Read read, long long times = 2, long long more = kTableBlock) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000 * 1000}}) {
        for (const CostlyDcxFile& f : CostlyDcxFiles(size)) {
            SCOPED_TRACE(testing::Message() << f.name << ", " << f.file.size() << " bytes");
            const long long bytes = BytesRead([&] { read(f.file); });
            EXPECT_LE(bytes, times * static_cast<long long>(f.file.size()) + more)
                << static_cast<double>(bytes) / static_cast<double>(f.file.size())
                << " times the file";
        }
    }
}

} // namespace testing_pcx
