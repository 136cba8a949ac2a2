// Shrinking a picture at the reader's speed: its lines come a window at a
// time from the block decoder's chunk loops (pcx/pcx_rows.h) and go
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

// The picture whose header OpenPictureShape read into `shape`, from the
// start of `in` again, shrunk to outWidth x outHeight and written to `out`
// as a PNG with way `way` (out of range: the fastest), shared out as
// `sharing` says. The PNG is the same for any.
Outcome ShrinkFast(const pixel_rows::PictureRows* shape, std::FILE* in, std::int32_t outWidth,
                   std::int32_t outHeight, std::FILE* out, int way,
                   const ShrinkSharing* sharing = &kShrinkSharing);

} // namespace thumbnailer
