#include "pcx/dcx.h"

#include "pcx/page_reader.h"
#include "pcx/pcx_memory.h"
#include "pcx/picture.h"
#include "pcx/read_failure.h"

#include <climits>

namespace {

std::uint32_t Little32(const byte* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

} // namespace

bool ReadDCXPages(TDCXPages* pages, std::FILE* fp) {
    pages->count = 0;
    pages->closed = 0;
    // The number first, alone: a PCX file is then read on from the bytes
    // the stream already holds.
    byte table[4 * kDCXMostPages];
    if (std::fread(table, 1, 4, fp) != 4 || !IsDCXNumber(table)) {
        return false;
    }
    ParseDCXTable(pages, table, std::fread(table, 1, sizeof table, fp));
    return true;
}

std::size_t ParseDCXTable(TDCXPages* pages, const byte* table, std::size_t n) {
    pages->count = 0;
    pages->closed = 0;
    for (std::size_t at = 0; at + 4 <= n; at += 4) {
        const std::uint32_t offset = Little32(table + at);
        if (offset == 0) {
            pages->closed = 1;
            return at + 4;
        }
        pages->offsets[pages->count++] = offset;
        if (pages->count == kDCXMostPages) {
            return at + 4;
        }
    }
    return 0;
}

bool IsDCXNumber(const byte first[4]) {
    return Little32(first) == kDCXNumber;
}

bool StartsDCXFile(const TPCXHeader* header) {
    const byte first[4] = {header->Manufacturer, header->Version, header->Enconding,
                           header->BitsPerPixel};
    return IsDCXNumber(first);
}

bool SeekDCXPage(std::FILE* fp, std::uint32_t offset) {
    // Where a long has 32 bits, offsets from 2 GiB on cannot be sought.
    if constexpr (sizeof(long) < 8) {
        if (offset > static_cast<std::uint32_t>(LONG_MAX)) {
            return false;
        }
    }
    return std::fseek(fp, static_cast<long>(offset), SEEK_SET) == 0;
}

namespace {

// Opens a DCX file for one of its pages; null, with the reason kept, when
// it cannot be opened. Without a stdio buffer: a buffer would be filled
// from the block the page's offset falls in (bytes of the pages before it)
// at every seek, and again at the seek to the end that tells the file's
// size; the reader takes the header and then the image data in blocks of
// its own.
std::FILE* OpenForPage(const char* filename) {
    std::FILE* fp = OpenPictureFile(filename);
    if (fp == nullptr) {
        return nullptr;
    }
    std::setvbuf(fp, nullptr, _IONBF, 0);
    return fp;
}

// The picture that starts at `offset` of an open file; null, with the
// reason kept, when it cannot be read.
TPCX* DecodePageAt(std::FILE* fp, std::uint32_t offset) {
    if (!SeekDCXPage(fp, offset)) {
        TPCXFailure failure;
        PCXFailHeaderShort(&failure, nullptr, 0); // the page starts past what can be sought
        SetLastPCXFailure(&failure);
        return nullptr;
    }
    return DecodePCXFile(fp);
}

} // namespace

TPCX* LoadDCXPage(const char* filename, std::uint32_t offset) {
    if (offset == 0) {
        return LoadPCX(filename);
    }
    std::FILE* fp = OpenForPage(filename);
    if (fp == nullptr) {
        return nullptr;
    }
    TPCX* pcx = DecodePageAt(fp, offset);
    std::fclose(fp);
    return pcx;
}

// Why the page just tried did not load, from the reason the reader left:
// its image data ran to the end of the file (cut short), or anything else
// (no header at its offset, a header that gives no picture, no memory for
// its pixels: refused). Nothing of the page is read again for it; the
// reader has read on to the end of the file, whose size the stream's end
// gives.
TDCXPageRead WhyDCXPageFailed(std::FILE* fp, std::int64_t* fileEnd) {
    if (DCXPageReadOf(LastPCXFailure()) == kDCXPageRefused) {
        return kDCXPageRefused;
    }
    std::clearerr(fp);
    if (std::fseek(fp, 0, SEEK_END) == 0) {
        *fileEnd = std::ftell(fp);
    }
    return kDCXPageCutShort;
}

TPCX* TryDCXPage(const char* filename, std::uint32_t offset, TDCXPageRead* read,
                 std::int64_t* fileEnd) {
    *read = kDCXPageRefused;
    std::FILE* fp = OpenForPage(filename);
    if (fp == nullptr) {
        return nullptr;
    }
    TPCX* pcx = DecodePageAt(fp, offset);
    if (pcx != nullptr) {
        *read = kDCXPageWhole;
    } else {
        *read = WhyDCXPageFailed(fp, fileEnd);
    }
    std::fclose(fp);
    return pcx;
}
