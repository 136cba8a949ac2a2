// A frame in kitty's graphics protocol (kitty, WezTerm, Konsole): the
// frame at the size it is shown in the terminal's pixels, scaled by the
// nearest pixel as the sixel images are, as 24-bit RGB compressed with
// zlib (o=z), in base64 chunks of at most 4096 bytes, placed at the cursor
// with no box of cells, so the terminal shows it pixel for pixel (a box
// would stretch it to whole cells). The same image id and placement each frame,
// so a frame replaces the last in place; answers are turned off (q=2) so
// that none comes back among the keys.
#pragma once

#include "terminal/pixel_frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The one image the display shows.
constexpr int kKittyImageId = 7310;

// The frame as RGB and compressed, and zlib's stream, kept from frame to
// frame: setting a stream up costs as much as a small frame's compression.
struct KittyScratch {
    KittyScratch();
    ~KittyScratch();
    KittyScratch(const KittyScratch&) = delete;
    KittyScratch& operator=(const KittyScratch&) = delete;

    std::vector<int> sourceColumns; // the frame's column for each shown column
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> compressed;
    void* stream = nullptr; // zlib's z_stream, or null where it could not be made
};

// Appends the image of `frame` scaled to `width` x `height` pixels, shown
// from the cursor's cell, the cursor left where it was.
void AppendKittyImage(const IndexedFrame& frame, int width, int height, std::string& out,
                      KittyScratch& scratch);

// Deletes the image and frees its data: on every way out.
constexpr char kKittyDeleteImage[] = "\x1b_Ga=d,d=I,i=7310,q=2\x1b\\";

} // namespace platform
