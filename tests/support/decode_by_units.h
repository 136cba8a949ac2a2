// The unit-at-a-time reader, kept beside the tests as the measure the
// product's readers are held to (the tests, the fuzz targets, the bench).
#pragma once

#include "pcx/pcx.h"

#include <cstdint>
#include <cstdio>

// The picture read one unit at a time through encget and the stream's own
// buffer. Slow.
TPCX* DecodePCXFileByUnits(std::FILE* fp);

// The same, but a picture whose image data ends early is kept, its
// palette unread, with `*decoded` bytes of its buffer there; the reason is
// kept as DecodePCXFileByUnits keeps it. For the readers that hand out
// bytes as they come: what they hand out before they fail is those bytes.
TPCX* DecodePCXFileByUnitsKeepingWhatCame(std::FILE* fp, std::int32_t* decoded);
