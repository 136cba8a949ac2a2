#include "pixel_rows/picture_rows.h"

#include "convert/indexed.h"
#include "pcx/dcx.h"
#include "pcx/page_reader.h"
#include "pcx/read_failure.h"
#include "workers/read_at.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pixel_rows {

namespace {

// False, with the image bytes reader's reason in the thread's record.
bool ImageBytesFailed(const TPCXImageBytes* r) {
    SetLastPCXFailureOfDecoder(&r->decoder.failure);
    return false;
}

// Pictures drawn as their bytes take the colours that follow the image
// data, or the reader's grey ramp.
bool ColoursAfterTheData(TPCXKind kind) {
    return kind == kAlreadyIndexed || kind == kUnknown;
}

int DepthFor(int colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// The colours of the kinds the conversion unpacks, from the header.
void HeaderPalette(const TPCXHeader* h, TPalette* pal) {
    if (PCXKind(h) == kBitPlanes) {
        HeaderColours(h, 1 << h->NPlanes, pal);
    } else if (h->BitsPerPixel == 1) {
        MonochromeColours(pal);
    } else if (h->BitsPerPixel == 2) {
        CGAColours(h, pal);
    } else {
        HeaderColours(h, 16, pal);
    }
}

// Reads past the image data to the palette, then back to the start.
bool ReadPaletteFirst(PictureRows* p) {
    TPCXImageBytes* r = p->imageBytes.get();
    if (!ReadPCXBytes(r, nullptr, r->lsize)) {
        return ImageBytesFailed(r);
    }
    ReadPCXImageBytesPalette(r, &p->palette);
    if (std::fseek(p->fp, p->start, SEEK_SET) != 0) {
        return false;
    }
    std::clearerr(p->fp);
    return OpenPCXImageBytes(r, p->fp) || ImageBytesFailed(r);
}

// Row y of a picture drawn as its bytes: the `width` bytes from y x stride
// on; those past the end of the buffer are colour 0, as the viewer's
// cleared screen is.
bool ReadByteRow(PictureRows* p, byte* row) {
    TPCXImageBytes* r = p->imageBytes.get();
    if (p->stride >= p->width) {
        if (!ReadPCXBytes(r, p->line.data(), p->stride)) {
            return ImageBytesFailed(r);
        }
        std::memcpy(row, p->line.data(), static_cast<std::size_t>(p->width));
        return true;
    }
    byte* w = p->window.data();
    if (p->nextRow > 0) {
        p->windowHeld -= p->stride;
        std::memmove(w, w + p->stride, static_cast<std::size_t>(p->windowHeld));
    }
    const std::int32_t want = std::min(p->width - p->windowHeld, r->lsize - r->given);
    if (!ReadPCXBytes(r, w + p->windowHeld, want)) {
        return ImageBytesFailed(r);
    }
    p->windowHeld += want;
    std::memcpy(row, w, static_cast<std::size_t>(p->windowHeld));
    std::memset(row + p->windowHeld, 0, static_cast<std::size_t>(p->width - p->windowHeld));
    return true;
}

// Red, green and blue from the first three planes (or from the blue,
// green, red of each pixel of one plane); what a short line does not hold
// is black, as the conversion reads it.
void ColourRow(const PictureRows* p, const byte* line, byte* row) {
    const std::int32_t bytesPerLine = p->header.BytesPerLine;
    if (p->kind == kTrueColourBGR) {
        const std::int32_t stored = std::min<std::int32_t>(p->width, bytesPerLine / 3);
        for (std::int32_t x = 0; x < stored; ++x) {
            row[3 * x] = line[3 * x + 2];
            row[3 * x + 1] = line[3 * x + 1];
            row[3 * x + 2] = line[3 * x];
        }
        std::memset(row + 3 * stored, 0, static_cast<std::size_t>(3 * (p->width - stored)));
        return;
    }
    const std::int32_t stored = std::min<std::int32_t>(p->width, bytesPerLine);
    const byte* planes[3] = {line, line + bytesPerLine, line + 2 * bytesPerLine};
    for (std::int32_t x = 0; x < stored; ++x) {
        row[3 * x] = planes[0][x];
        row[3 * x + 1] = planes[1][x];
        row[3 * x + 2] = planes[2][x];
    }
    std::memset(row + 3 * stored, 0, static_cast<std::size_t>(3 * (p->width - stored)));
}

} // namespace

bool PictureShapeFromHeader(PictureRows* p, const TPCXHeader* h) {
    p->header = *h;
    const TPCX record{*h, {}, nullptr};
    p->width = PCXWidth(&record);
    p->height = PCXHeight(&record);
    p->stride = std::int32_t{h->BytesPerLine} * h->NPlanes;
    if (!PCXSizesExact(h)) {
        SetLastPCXReason(kPCXNoSize, h); // sizes that wrapped describe no picture
        return false;
    }
    p->kind = PCXKind(h);
    p->indexed = p->kind != kTrueColour && p->kind != kTrueColourBGR;
    p->coloursAfterData = ColoursAfterTheData(p->kind);
    if (p->coloursAfterData) {
        p->bitDepth = 8;
    } else if (p->indexed) {
        HeaderPalette(h, &p->palette);
        p->bitDepth = DepthFor(p->palette.count);
    }
    return true;
}

bool OpenPictureShape(PictureRows* p, std::FILE* fp) {
    p->fp = fp;
    p->start = std::ftell(fp);
    if (p->start < 0) {
        p->start = 0; // a stream that cannot tell its place is read from its start
    }
    p->imageBytes = std::make_unique<TPCXImageBytes>();
    TPCXImageBytes* r = p->imageBytes.get();
    if (!OpenPCXImageBytes(r, fp)) {
        return ImageBytesFailed(r);
    }
    return PictureShapeFromHeader(p, &r->header);
}

bool OpenPictureRows(PictureRows* p, std::FILE* fp) {
    if (!OpenPictureShape(p, fp)) {
        return false;
    }
    if (p->coloursAfterData && !ReadPaletteFirst(p)) {
        return false;
    }
    p->line.resize(static_cast<std::size_t>(p->stride));
    if (p->coloursAfterData && p->stride < p->width) {
        p->window.resize(static_cast<std::size_t>(p->width));
    }
    p->nextRow = 0;
    p->windowHeld = 0;
    return true;
}

namespace {

// Reads the page at `offset` of the stream `context` through once, its
// header as OpenPictureRows checks it and its image data not kept: at
// offsets where the file can be read so (exactly the page's bytes, from
// its offset to where its image data ends, and no stdio buffer filled
// with the bytes before it at each seek), else from the stream sought
// there.
TDCXPageRead TryPage(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
    auto* fp = static_cast<std::FILE*>(context);
    const bool atOffsets = platform::ReadAt(fp, 0, nullptr, 0) == 0;
    if (!atOffsets) {
        std::clearerr(fp);
        if (!SeekDCXPage(fp, offset)) {
            TPCXFailure failure;
            PCXFailHeaderShort(&failure, nullptr, 0); // nothing of the page can be had
            SetLastPCXFailure(&failure);
            return kDCXPageRefused;
        }
    }
    auto block = std::make_unique<byte[]>(kBlockSize);
    TPCXSource source = atOffsets ? PCXOffsetSource(fp, block.get(), kBlockSize, offset)
                                  : PCXStreamSource(fp, block.get(), kBlockSize, 0);
    TPCXDecoder d;
    const TDCXPageRead read = PassOverPCXPage(&d, &source, fileEnd);
    if (read != kDCXPageWhole) {
        SetLastPCXFailureOfDecoder(&d.failure);
    }
    return read;
}

// TryPage, but for the first page when the caller has already read it
// and found it cut short: that is told again without reading it.
struct AfterFirstPage {
    std::FILE* fp;
    std::uint32_t firstOffset;
    const std::int64_t* firstCutShortAt; // null: the first page is tried too
};

TDCXPageRead TryPageAfterFirst(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
    auto* search = static_cast<AfterFirstPage*>(context);
    if (search->firstCutShortAt != nullptr && offset == search->firstOffset) {
        *fileEnd = *search->firstCutShortAt;
        search->firstCutShortAt = nullptr; // a page named again is passed over by the search
        return kDCXPageCutShort;
    }
    return TryPage(search->fp, offset, fileEnd);
}

} // namespace

bool SeekShownPicture(std::FILE* fp, long* start) {
    *start = 0;
    auto pages = std::make_unique<TDCXPages>();
    if (!ReadDCXPages(pages.get(), fp)) {
        std::clearerr(fp);
        return std::fseek(fp, 0, SEEK_SET) == 0;
    }
    return SeekShownPage(fp, pages.get(), nullptr, start);
}

bool SeekShownPage(std::FILE* fp, const TDCXPages* pages, const std::int64_t* firstCutShortAt,
                   long* start) {
    *start = 0;
    AfterFirstPage search{fp, pages->count > 0 ? pages->offsets[0] : 0, firstCutShortAt};
    const std::int16_t k =
        FindWholeDCXPage(pages->offsets, pages->count, TryPageAfterFirst, &search);
    if (k < 0) {
        const TPCXFailure failure = NoWholeDCXPage(pages->count, LastPCXFailure());
        SetLastPCXFailure(&failure);
        return false;
    }
    std::clearerr(fp);
    *start = static_cast<long>(pages->offsets[k]);
    return SeekDCXPage(fp, pages->offsets[k]);
}

std::int64_t LikelyPageEnd(const TDCXPages* pages, long start) {
    std::int64_t end = -1;
    for (std::int16_t k = 0; k < pages->count; ++k) {
        const std::int64_t offset = pages->offsets[k];
        if (offset > start && (end < 0 || offset < end)) {
            end = offset;
        }
    }
    return end;
}

bool ReadPictureRow(PictureRows* p, byte* row) {
    bool ok = true;
    if (ColoursAfterTheData(p->kind)) {
        ok = ReadByteRow(p, row);
    } else {
        ok = ReadPCXBytes(p->imageBytes.get(), p->line.data(), p->stride) ||
             ImageBytesFailed(p->imageBytes.get());
        if (ok) {
            UnpackStoredLine(p, p->line.data(), row);
        }
    }
    ++p->nextRow;
    return ok;
}

void UnpackStoredLine(const PictureRows* p, const byte* line, byte* row) {
    const TPCXHeader* h = &p->header;
    const TPlanes planes{line, p->width, 1, h->BytesPerLine, h->NPlanes};
    if (p->kind == kPacked) {
        UnpackPackedPixels(&planes, h->BitsPerPixel, row);
    } else if (p->kind == kBitPlanes) {
        UnpackBitPlanes(&planes, row);
    } else {
        ColourRow(p, line, row);
    }
}

void ColourTable(const PictureRows* p, TColor table[256]) {
    for (int i = 0; i < 256; ++i) {
        table[i] = i < p->palette.count ? p->palette.entries[i] : TColor{0, 0, 0};
    }
}

void IndicesToColours(const TColor table[256], const byte* indices, byte* rgb, int width) {
    for (int x = width - 1; x >= 0; --x) {
        const TColor c = table[indices[x]];
        rgb[3 * x] = c.red;
        rgb[3 * x + 1] = c.green;
        rgb[3 * x + 2] = c.blue;
    }
}

} // namespace pixel_rows
