// A PCX picture one row of pixels at a time, in the colours the viewer
// shows it with: read a stored line at a time with the PCX reader's image bytes reader and
// unpacked by the conversion's own unpacking, so that no more than one
// stored line is held whatever size the header claims.
#pragma once

#include "convert/kind.h"
#include "pcx/dcx.h"
#include "pcx/pcx_image_bytes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace pixel_rows {

struct PictureRows {
    std::FILE* fp = nullptr;
    long start = 0; // where the picture starts in the file (a DCX page's offset)
    std::unique_ptr<TPCXImageBytes> imageBytes;
    TPCXHeader header{};
    TPCXKind kind = kUnknown;
    int width = 0;
    int height = 0;
    std::int32_t stride = 0; // bytes of one stored line, all planes
    // Rows of palette indices, one a byte, with `palette` their colours
    // (every index below 2^bitDepth has an entry); otherwise rows of red,
    // green and blue.
    bool indexed = false;
    // Drawn as its bytes, in the colours that follow the image data.
    bool coloursAfterData = false;
    int bitDepth = 8;
    TPalette palette{};
    int nextRow = 0;
    std::vector<byte> line;
    // Pictures shown as their bytes whose lines are shorter than their
    // width read on into the lines after, as the viewer draws them: the
    // bytes from the start of the current row on.
    std::vector<byte> window;
    std::int32_t windowHeld = 0;
};

// Each function below that returns false has also left the reason in the
// calling thread's record (LastPCXFailure).

// Reads the header from where the stream is and, for a picture whose
// colours come after its image data, the whole picture once for them
// before going back to its start (the stream must be able to seek then). False when the file is no
// picture this can show: a header or data the reader refuses, no width or height, or sizes that do
// not describe its buffer (they wrapped).
bool OpenPictureRows(PictureRows* p, std::FILE* fp);

// Puts the stream, at the start of a file, at the picture the file shows:
// where it is for a PCX file; for a DCX file, the first page whose image
// data is all there, as FindWholeDCXPage finds it (each page tried read
// through once, so that no page is begun that fails halfway), its place in
// the file in `*start` (0 for a PCX file). False for a DCX file without
// such a page, or a stream that cannot seek back to its start.
bool SeekShownPicture(std::FILE* fp, long* start);

// SeekShownPicture on a DCX file whose table the caller has read into
// `pages`. With `firstCutShortAt` set, the caller has read the first page
// itself and found its image data running out at that offset (the file's
// size): that page is not read again, and the search goes on as it would
// after trying it.
bool SeekShownPage(std::FILE* fp, const TDCXPages* pages, const std::int64_t* firstCutShortAt,
                   long* start);

// Where the colours after the image data of the DCX page at `start` most
// likely end: at the next page in the file, the lowest offset of the
// table above `start`; -1 when no page follows (they end with the file).
std::int64_t LikelyPageEnd(const TDCXPages* pages, long start);

// The header alone, checked as OpenPictureRows checks it: the sizes, the
// kind and the colours the header gives (not those after the image data:
// `palette` is left as it was for those), without reading on. For readers
// of the image data of their own.
bool OpenPictureShape(PictureRows* p, std::FILE* fp);

// The shape check of OpenPictureShape on a header at hand, for readers
// that are handed the file's bytes rather than a stream.
bool PictureShapeFromHeader(PictureRows* p, const TPCXHeader* h);

// One stored line (`stride` bytes, all planes) of a picture whose colours
// the header gives, as a row: `width` indices or `width` x 3 colour bytes.
void UnpackStoredLine(const PictureRows* p, const byte* line, byte* row);

// The next row: `width` indices or `width` x 3 colour bytes. False when
// the image data ends early.
bool ReadPictureRow(PictureRows* p, byte* row);

// The colour of every index, black past the palette's entries.
void ColourTable(const PictureRows* p, TColor table[256]);

// `width` indices at `indices` as red, green and blue at `rgb` through
// `table`. `rgb` may be `indices` itself: the colours are written from the
// right, so no index is overwritten before it is read.
void IndicesToColours(const TColor table[256], const byte* indices, byte* rgb, int width);

} // namespace pixel_rows
