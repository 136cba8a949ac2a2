// Reading a picture's image data a piece at a time instead of into one
// buffer, for programs that look at a picture line by line and must not
// hold all of it (a thumbnail of a picture larger than memory allows). What
// it hands out is what DecodePCXFile decodes: the same bytes in the same
// order, the same palette after them, and a failure wherever DecodePCXFile
// fails on the file itself. It obtains no memory.
#pragma once

#include "pcx/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct TPCXImageBytes {
    TPCXHeader header;
    std::FILE* fp;
    std::int32_t lsize; // image bytes the header calls for: PCXBufferSize
    std::int32_t given; // of those, handed out so far
    TPCXDecoder decoder;
    TPCXSource source; // over `block`
    byte block[kBlockSize];
};

// Reads the header from a stream positioned at it. False when the header
// is short or its buffer size is 0 or less: DecodePCXFile gives null then.
bool OpenPCXImageBytes(TPCXImageBytes* r, std::FILE* fp);

// The next `n` bytes of the image data into `to`, or past them when `to`
// is null. `n` is cut to the bytes left of lsize. False when the data
// ends before they are all there.
bool ReadPCXBytes(TPCXImageBytes* r, phbyte to, std::int32_t n);

// Once all lsize bytes have been read: the palette that follows them, as
// DecodePCXFile reads it (a grey ramp when there is none).
void ReadPCXImageBytesPalette(TPCXImageBytes* r, TPalette* pal);
