// DCX files whose tables would have a reader that tries page after page
// read the whole file once a page, and the measure of what they cost a
// reader against a file of the same size whose table names one page.
#pragma once

#include "dcx_bytes.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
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

// The processor time of the whole process (its threads too) that one run
// of `run` takes, in seconds.
template <class Run> double ProcessorSeconds(Run run) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    run();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

// Each of the 1 MB files of 1023 entries costs `read` at most 3 times what
// the file of one entry does, measured in the same run. The files take
// turns, round after round, and each keeps its least time, so a busy
// machine slows them alike instead of the one it happens to fall on.
template <class Read> void ExpectCostOfTheirSize(Read read, int rounds = 7) {
    const std::vector<CostlyDcxFile> files = CostlyDcxFiles(1000 * 1000);
    std::vector<double> least(files.size(), 1e9);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < files.size(); ++k) {
            least[k] = std::min(least[k], ProcessorSeconds([&] { read(files[k].file); }));
        }
    }
    for (std::size_t k = 1; k < files.size(); ++k) {
        SCOPED_TRACE(files[k].name);
        EXPECT_LE(least[k], 3 * least[0])
            << least[k] << " s against " << least[0] << " s for one entry";
    }
}

} // namespace testing_pcx
