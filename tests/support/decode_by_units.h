// The unit-at-a-time reader, kept beside the tests as the measure the
// product's readers are held to (the tests, the fuzz targets, the bench).
#pragma once

#include "pcx/pcx.h"

#include <cstdio>

// The picture read one unit at a time through encget and the stream's own
// buffer. Slow.
TPCX* DecodePCXFileByUnits(std::FILE* fp);
