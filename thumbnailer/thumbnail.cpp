#include "thumbnailer/thumbnail.h"

#include "pixel_rows/line_filter.h"
#include "pixel_rows/picture_rows.h"
#include "thumbnailer/fast_shrink.h"
#include "thumbnailer/png_file.h"
#include "workers/read_at.h"

#include "pcx/dcx.h"
#include "pcx/pcx_scan_lines.h"
#include "pcx/read_failure.h"

#include <cerrno>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace thumbnailer {

// The pixel rows and their filters, as this program strings them together.
using pixel_rows::ColourTable;
using pixel_rows::FastestBandKernels;
using pixel_rows::FilterRow;
using pixel_rows::FitSize;
using pixel_rows::LineFilter;
using pixel_rows::OpenPictureRows;
using pixel_rows::OpenPictureShape;
using pixel_rows::PictureRows;
using pixel_rows::PictureShapeFromHeader;
using pixel_rows::ReadPictureRow;
using pixel_rows::SeekShownPage;
using pixel_rows::SetLineColours;
using pixel_rows::StartLineFilter;

namespace {

// What one line-by-line run needs, kept on the heap by WriteByLines. libpng's jumps end inside the
// functions of png_file.cpp, so the buffers here are freed by an ordinary return.
struct Writing {
    PictureRows rows;
    PngFile png;
    std::vector<byte> row;    // one picture row
    std::vector<byte> shrunk; // one output row
    LineFilter filter;
    TColor table[256];
};

// Every row as it is read: the picture's own indices or colours.
Outcome WriteFullSize(Writing* w) {
    for (int y = 0; y < w->rows.height; ++y) {
        if (!ReadPictureRow(&w->rows, w->row.data())) {
            return Outcome::ReadError;
        }
        if (!WritePngRow(&w->png, w->row.data())) {
            return Outcome::WriteError;
        }
    }
    return Outcome::Written;
}

// Needs `table` filled and the PNG started, as the compression settings must be in place before
// the first row.
Outcome WriteShrunk(Writing* w, std::int32_t outWidth, std::int32_t outHeight) {
    StartLineFilter(&w->filter, &w->rows, outWidth, outHeight, FastestBandKernels());
    SetLineColours(&w->filter, w->table);
    CompressFaster(&w->png);
    w->shrunk.resize(static_cast<std::size_t>(3 * outWidth));
    for (int y = 0; y < w->rows.height; ++y) {
        if (!ReadPictureRow(&w->rows, w->row.data())) {
            return Outcome::ReadError;
        }
        // Several picture rows may go into one output row, so a row is written only when FilterRow
        // returns true.
        if (FilterRow(&w->filter, &w->rows, w->row.data(), w->shrunk.data()) &&
            !WritePngRow(&w->png, w->shrunk.data())) {
            return Outcome::WriteError;
        }
    }
    return Outcome::Written;
}

// Row by row through the image bytes reader and the band filter.
Outcome WriteByLines(std::FILE* in, std::int32_t size, std::FILE* out) {
    auto w = std::make_unique<Writing>();
    if (!OpenPictureRows(&w->rows, in)) {
        return Outcome::ReadError;
    }
    std::int32_t outWidth = 0;
    std::int32_t outHeight = 0;
    FitSize(w->rows.width, w->rows.height, size, &outWidth, &outHeight);
    const bool fullSize = outWidth == w->rows.width && outHeight == w->rows.height;
    ColourTable(&w->rows, w->table);
    // A shrunk picture is written as red, green and blue even when its source is indexed, since a
    // mean of colours need not be in the palette.
    const bool indexed = fullSize && w->rows.indexed;
    const PngShape shape{outWidth, outHeight,
                         indexed,  w->rows.bitDepth,
                         w->table, w->rows.bitDepth == 8 ? 256 : w->rows.palette.count};
    // Sized by the source's form, not the PNG's: an indexed picture being shrunk still reads one
    // byte a pixel.
    w->row.resize(static_cast<std::size_t>(w->rows.indexed ? w->rows.width : 3 * w->rows.width));
    Outcome outcome = Outcome::WriteError;
    if (StartPng(&w->png, out, shape)) {
        outcome = fullSize ? WriteFullSize(w.get()) : WriteShrunk(w.get(), outWidth, outHeight);
        if (outcome == Outcome::Written && !FinishPng(&w->png)) {
            outcome = Outcome::WriteError;
        }
    }
    // Reached after a failed start as well, which may have left libpng's structures half made.
    ReleasePng(&w->png);
    return outcome;
}

} // namespace

Outcome WriteThumbnail(std::FILE* in, std::int32_t size, std::FILE* out) {
    return WriteThumbnailWithWay(in, size, out, ThumbnailWays() - 1);
}

int ThumbnailWays() {
    return ShrinkWays() + 1;
}

namespace {

// The picture at `start` (the stream there), through the fast shrink where
// it takes it, else line by line.
Outcome WriteShown(std::FILE* in, long start, std::int32_t size, std::FILE* out, int way,
                   const ShrinkPlace* place) {
    PictureRows shape;
    if (way > 0 && size > 0 && OpenPictureShape(&shape, in) && ShrinksFast(&shape)) {
        std::int32_t outWidth = 0;
        std::int32_t outHeight = 0;
        FitSize(shape.width, shape.height, size, &outWidth, &outHeight);
        if (outWidth != shape.width || outHeight != shape.height) {
            return ShrinkFast(&shape, in, outWidth, outHeight, out, way - 1, &kShrinkSharing,
                              place);
        }
    }
    if (std::fseek(in, start, SEEK_SET) != 0) {
        TPCXFailure failure;
        PCXFailNotOpened(&failure, errno);
        SetLastPCXFailure(&failure);
        return Outcome::ReadError;
    }
    std::clearerr(in);
    return WriteByLines(in, size, out);
}

// The header of the DCX page at `offset`, checked as OpenPictureShape
// checks it: read at offsets where the file can be (its 128 bytes alone,
// no stdio buffer filled around them), else through the stream.
bool OpenPageShape(PictureRows* shape, std::FILE* in, std::uint32_t offset) {
    if (platform::ReadAt(in, 0, nullptr, 0) != 0) {
        return SeekDCXPage(in, offset) && OpenPictureShape(shape, in);
    }
    auto lines = std::make_unique<TPCXScanLines>();
    if (!OpenPCXScanLinesAt(lines.get(), in, -1, offset)) {
        return false;
    }
    shape->fp = in;
    shape->start = static_cast<long>(offset);
    return PictureShapeFromHeader(shape, &lines->header);
}

// The size of the file under `in`; -1 when it cannot be told. A plain
// file's is asked of the system: a seek to its end would have the stream
// fill its buffer with the file's last block.
std::int64_t FileSize(std::FILE* in) {
    struct stat st {};
    const int fd = fileno(in);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_size;
    }
    std::clearerr(in);
    return std::fseek(in, 0, SEEK_END) == 0 ? std::ftell(in) : -1;
}

// A DCX file's first page shrunk straight away, without reading it through
// first to see that its data is all there: the thumbnail is held until the
// page has been read, so a page whose data runs out has written nothing.
// False when the page is not taken so (its header refused, no fast shrink
// for it, a thumbnail too large to hold) or failed: when its data ran out,
// with where in `*cutShortAt` (the file's size); otherwise `*outcome`.
bool ShrinkFirstPage(std::FILE* in, const TDCXPages* pages, std::int32_t size, std::FILE* out,
                     int way, Outcome* outcome, std::int64_t* cutShortAt) {
    *cutShortAt = -1;
    PictureRows shape;
    if (way <= 0 || size <= 0 || !OpenPageShape(&shape, in, pages->offsets[0])) {
        return false;
    }
    // A page whose file is too short to hold it even as runs of 63 bytes
    // in two has its data run out. Of a file of more pages the search is
    // told so, without reading it; that of one page reads it through to
    // tell why it fails, as a PCX file does.
    const std::int64_t fileSize = FileSize(in);
    if (fileSize < 0) {
        return false;
    }
    if ((fileSize - shape.start - std::int64_t(sizeof(TPCXHeader))) * 63 <
        2 * std::int64_t{PCXBufferSize(&shape.header)}) {
        *cutShortAt = pages->count > 1 ? fileSize : -1;
        return false;
    }
    std::int32_t outWidth = 0;
    std::int32_t outHeight = 0;
    FitSize(shape.width, shape.height, size, &outWidth, &outHeight);
    if (!ShrinksFast(&shape) || (outWidth == shape.width && outHeight == shape.height) ||
        !ShrinkHolds(outWidth, outHeight)) {
        return false;
    }
    const ShrinkPlace place{pixel_rows::LikelyPageEnd(pages, shape.start), true};
    *outcome = ShrinkFast(&shape, in, outWidth, outHeight, out, way - 1, &kShrinkSharing, &place);
    if (*outcome != Outcome::ReadError) {
        return true;
    }
    std::int64_t end = -1;
    if (WhyDCXPageFailed(in, &end) == kDCXPageCutShort && end >= 0) {
        *cutShortAt = end;
    }
    return false; // the page search from here, knowing what the first page is
}

} // namespace

Outcome WriteThumbnailWithWay(std::FILE* in, std::int32_t size, std::FILE* out, int way) {
    // The fast shrink and the lines alike read the picture from its place
    // in the file: a DCX page from its offset.
    auto pages = std::make_unique<TDCXPages>();
    if (!ReadDCXPages(pages.get(), in)) {
        std::clearerr(in);
        if (std::fseek(in, 0, SEEK_SET) != 0) {
            return Outcome::ReadError;
        }
        return WriteShown(in, 0, size, out, way, &kWholeFile);
    }
    std::int64_t cutShortAt = -1;
    if (pages->count > 0) {
        Outcome outcome = Outcome::ReadError;
        if (ShrinkFirstPage(in, pages.get(), size, out, way, &outcome, &cutShortAt)) {
            return outcome;
        }
    }
    long start = 0;
    if (!SeekShownPage(in, pages.get(), cutShortAt < 0 ? nullptr : &cutShortAt, &start)) {
        return Outcome::ReadError;
    }
    const ShrinkPlace place{pixel_rows::LikelyPageEnd(pages.get(), start), false};
    return WriteShown(in, start, size, out, way, &place);
}

} // namespace thumbnailer
