// The search for a DCX file's first page that reads whole. A page's image
// data is read until the picture is whole or the file ends, so every page
// that fails in its data has read on to the end of the file: tried one by
// one, a table of 1023 pages cut short would read the file 1023 times.
#include "pcx/dcx.h"

#include <algorithm>

std::int16_t FindWholeDCXPage(const std::uint32_t* offsets, std::int16_t count, TDCXPageTry tryPage,
                              void* context) {
    bool anyCutShort = false;
    std::uint32_t lowestCutShort = 0; // where the first of them in the file starts
    std::int64_t fileEnd = 0;         // the file's size, as they found it
    std::int64_t read = 0;            // what they read, from their offsets to the end
    for (std::int16_t k = 0; k < count; ++k) {
        const std::uint32_t offset = offsets[k];
        if (anyCutShort) {
            if (offset >= lowestCutShort) {
                continue;
            }
            // Below a page cut short, so before the end of the file.
            const std::int64_t atWorst = fileEnd - offset;
            if (read + atWorst > 2 * fileEnd) {
                continue;
            }
        }
        std::int64_t end = -1;
        const TDCXPageRead got = tryPage(context, offset, &end);
        if (got == kDCXPageWhole) {
            return k;
        }
        if (got == kDCXPageCutShort) {
            if (end < offset) {
                return -1; // without the file's size nothing bounds another try
            }
            lowestCutShort = anyCutShort ? std::min(lowestCutShort, offset) : offset;
            anyCutShort = true;
            fileEnd = std::max(fileEnd, end);
            read += end - offset;
        }
    }
    return -1;
}

TPCXFailure NoWholeDCXPage(std::int16_t count, const TPCXFailure* onePage) {
    if (count == 1) {
        return *onePage;
    }
    TPCXFailure failure{};
    failure.reason = kPCXNoPage;
    return failure;
}
