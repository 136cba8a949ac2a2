// The block decoder's pieces, shared by the one-thread reader and the one
// that shares a large picture out among threads. Inside the reader only.
#pragma once

#include "pcx/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A stretch of the file held in memory: bytes [pos, end) of `bytes` are
// read and not yet decoded; `size` bytes fit.
struct TBlock {
    std::FILE* fp;
    byte* bytes;
    std::size_t size;
    std::size_t pos;
    std::size_t end;
};

// Decodes from the block until `lsize` bytes of pbits are there, starting
// at byte `l`; false if the data ends early. A run that would pass the end
// of the buffer is cut there.
bool DecodeImageData(TBlock* b, phbyte pbits, std::int32_t l, std::int32_t lsize);

// The byte after the last unit, and if it is the marker, up to 256 whole
// entries: first from what the block holds, then from the stream.
void ReadPalette(TPalette* pal, TBlock* b);

// The image data and the palette after the header, read in 64 KiB blocks
// on this thread; false if the data ends early.
bool DecodeInBlocks(TPCX* pcx, std::FILE* fp);

// How many bytes the whole units in [from, to) decode to.
std::int64_t CountUnits(const byte* from, const byte* to);

// Decodes the whole units in [from, to) into `dst`, which has room for
// exactly what they decode to (CountUnits); writes nothing past it.
void DecodeUnits(const byte* from, const byte* to, byte* dst, std::int64_t length);
