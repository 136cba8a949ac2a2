// Why a read failed, as a plain record: the readers fill it (read_failure.h)
// and the messages tell it (messages/), which need nothing of the readers
// but this.
#pragma once

#include "common/common.h"

#include <cstdint>

enum TPCXReason : std::int16_t {
    kPCXReadOK = 0,
    kPCXNotOpened,   // the file could not be opened (errno says why)
    kPCXHeaderShort, // fewer than 128 bytes: `lines` holds how many came
    kPCXNotPCX,      // the first byte is `firstByte`, not 0Ah
    kPCXNoSize,      // width x height x planes not positive: the header's values below
    kPCXNoMemory,    // no room for the `width` x `height` picture
    kPCXDataEnded,   // the image data ended in line `line` (from 1) of `lines`
    kPCXNoPage,      // a DCX file none of whose pages could be read
    kPCXLineShort,   // BytesPerLine cannot hold `width` pixels of `bits` bits
};

struct TPCXFailure {
    TPCXReason reason;
    byte firstByte;
    std::int32_t width;  // XMax - XMin + 1 as the header gives it
    std::int32_t height; // YMax - YMin + 1
    std::int32_t bytesPerLine;
    std::int32_t planes;
    std::int32_t bits; // of a pixel in one plane: BitsPerPixel
    std::int32_t line;
    std::int32_t lines;
    int systemError; // errno for kPCXNotOpened
};
