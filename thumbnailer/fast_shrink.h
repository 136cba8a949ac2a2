// Shrinking a picture at the reader's speed: its lines come a window at a
// time from the block decoder's chunk loops (pcx/pcx_scan_lines.h) and go
// through the band filter, each with the loops of one way of this
// processor's. The output is what the line-by-line path writes, byte for
// byte.
#pragma once

#include "pixel_rows/picture_rows.h"
#include "thumbnailer/thumbnail.h"

#include <cstdint>
#include <cstdio>

namespace thumbnailer {

// The ways this processor has: plain code (0), then the vector loops it
// runs, the fastest last.
int ShrinkWays();

// True for the pictures ShrinkFast takes: all but those drawn as their
// bytes whose lines are shorter than their width.
bool ShrinksFast(const pixel_rows::PictureRows* shape);

// Which pictures are shrunk on several threads (stripes of output rows
// side by side, each thread reading the file at offsets): those of at
// least `pixelsFrom` pixels in a plain file, on `threads` threads (0: the
// cores platform::CoresToUse allows; 1: one thread).
struct ShrinkSharing {
    std::int64_t pixelsFrom;
    int threads;
};

// The sharing WriteThumbnail uses.
extern const ShrinkSharing kShrinkSharing;

// Where the picture lies in its file, for a DCX page: `coloursEnd`, where
// the colours after its image data most likely end (-1: at the end of the
// file); `holdOutput`, nothing written to the PNG until the image data
// has all been read, so that a page whose data runs out leaves `out` as
// it was.
struct ShrinkPlace {
    std::int64_t coloursEnd;
    bool holdOutput;
};

// A plain file's picture.
extern const ShrinkPlace kWholeFile;

// Whether ShrinkFast can hold a thumbnail of outWidth x outHeight until
// the image data has been read.
bool ShrinkHolds(std::int32_t outWidth, std::int32_t outHeight);

// The picture whose header OpenPictureShape read into `shape`, from the
// start of `in` again, shrunk to outWidth x outHeight and written to `out`
// as a PNG with way `way` (out of range: the fastest), shared out as
// `sharing` says. The PNG is the same for any.
Outcome ShrinkFast(const pixel_rows::PictureRows* shape, std::FILE* in, std::int32_t outWidth,
                   std::int32_t outHeight, std::FILE* out, int way,
                   const ShrinkSharing* sharing = &kShrinkSharing,
                   const ShrinkPlace* place = &kWholeFile);

} // namespace thumbnailer
