// The block decoder's pieces, shared by the one-thread reader and the one
// that shares a large picture out among threads. Inside the reader only.
#pragma once

#include "pcx/page_reader.h"
#include "pcx/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The chunk loop looks at 64 bytes, and reads up to 80 from where a chunk
// starts: a run's value just past the chunk, a 16-byte literal copy from
// near its end.
inline constexpr std::ptrdiff_t kReadAhead = 80;
// A chunk decodes to at most 32 runs of 63 and a literal, and each copy or
// fill may write up to 64 bytes past its own end before later ones write
// over them: so a chunk needs this much room left in the buffer.
inline constexpr std::ptrdiff_t kWriteAhead = 32 * 63 + 1 + 64 + 64;

// A chunk loop: decodes 64 bytes at a time from *srcAt into *dstAt, for as
// long as *srcAt is at most srcLast and *dstAt at most dstLast; the caller
// makes sure that kReadAhead bytes can be read from srcLast and
// kWriteAhead written from dstLast. Both pointers are left where decoding
// stopped, *srcAt on the start of a unit.
using TChunkLoop = void (*)(const byte** srcAt, const byte* srcLast, byte** dstAt, byte* dstLast);

// The chunk loop in plain integer code, for any processor.
void DecodeChunksPlain(const byte** srcAt, const byte* srcLast, byte** dstAt, byte* dstLast);

// The chunk loops this processor runs, the plain one first and the
// fastest last (those built for its vector instructions); returns how many.
inline constexpr int kMaxChunkLoops = 3;
int ChunkLoopsHere(TChunkLoop loops[kMaxChunkLoops]);

// A count loop: adds up what the chunks from *srcAt on decode to, for as
// long as *srcAt is at most srcLast; the caller makes sure that 65 bytes
// can be read from srcLast. *srcAt is left on the start of a unit.
using TCountLoop = std::int64_t (*)(const byte** srcAt, const byte* srcLast);

// The count loop in plain integer code, for any processor.
std::int64_t CountChunksPlain(const byte** srcAt, const byte* srcLast);

// The count loops this processor runs, the plain one first and the
// fastest last; returns how many.
int CountLoopsHere(TCountLoop loops[kMaxChunkLoops]);

// The rest of the picture through the decoder, from the source: the image data from byte `l` on
// into pbits, then the palette after it. False if the data ends early. `chunkLoop` as
// DecodePCXFileWithChunkLoop takes it.
bool DecodeRest(TPCX* pcx, TPCXSource* s, std::int32_t l, int chunkLoop);

// The image data and the palette after the header, read in 64 KiB blocks
// on this thread; false if the data ends early.
bool DecodeInBlocks(TPCX* pcx, std::FILE* fp, int chunkLoop);
