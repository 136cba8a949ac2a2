// A PCX picture as a PNG: at full size in its own indices and palette (or
// its own colours when it has more than 256), or shrunk to fit a square.
#pragma once

#include <cstdint>
#include <cstdio>

namespace thumbnailer {

enum class Outcome {
    Written,
    ReadError,  // the input is no picture that can be shown
    WriteError, // the PNG could not be written
};

// Reads the picture from `in` (a stream at the start of the file that can
// seek: pictures whose colours follow their image data are read twice) and
// writes the PNG to `out`. Of a DCX file, the first page that can be read
// whole is taken. `size` 0 keeps the picture's size; otherwise
// its longer side becomes `size` when it is longer than that.
Outcome WriteThumbnail(std::FILE* in, std::int32_t size, std::FILE* out);

} // namespace thumbnailer
