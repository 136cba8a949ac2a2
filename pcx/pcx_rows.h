// The image data a few lines at a time at the block decoder's speed: the
// stream read in 64 KiB blocks and decoded 64 bytes at a time by the same
// chunk loops, into a window of a few lines that the caller lends, so that
// memory stays bounded whatever size the header claims. What it hands out
// is what the line reader (pcx_lines.h) hands out: the same bytes, the
// same palette after them, a failure where it fails.
#pragma once

#include "pcx/pcx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t kPCXRowsBlock = 64 * 1024;

struct TPCXRows {
    TPCXHeader header;
    std::FILE* fp;
    std::int32_t lsize;     // image bytes the header calls for: PCXBufferSize
    std::int32_t decoded;   // of those, decoded into the window so far
    std::int32_t lineBytes; // bytes handed out at a time
    void (*chunks)(const byte** srcAt, const byte* srcLast, byte** dstAt, byte* dstLast);
    byte* window;            // lent by the caller
    std::size_t windowBytes; // PCXRowsWindowBytes(lineBytes) of them
    std::size_t first;       // first byte of the window not yet handed out
    std::size_t held;        // bytes of the window decoded
    std::size_t pos;         // next unread byte of the block
    std::size_t end;         // bytes the block holds
    byte block[kPCXRowsBlock];
};

// Reads the header from a stream positioned at it; false when the header
// is short or its buffer size is 0 or less. `chunkLoop` picks the chunk
// loop as DecodePCXFileWithChunkLoop does (out of range: the fastest).
bool OpenPCXRows(TPCXRows* r, std::FILE* fp, int chunkLoop);

// The window's size for lines of `lineBytes` (at least 1).
std::size_t PCXRowsWindowBytes(std::int32_t lineBytes);

// Starts handing out lines of `lineBytes` from `window`, which holds
// PCXRowsWindowBytes(lineBytes) bytes.
void StartPCXRows(TPCXRows* r, std::int32_t lineBytes, byte* window);

// The next line: lineBytes bytes (fewer for the last when lsize is not a
// whole number of lines), valid until the next call. Null when the data
// ends before they are all there, or when all lsize bytes were handed out.
const byte* NextPCXRow(TPCXRows* r);

// Once all lsize bytes have been handed out: the palette that follows
// them, as DecodePCXFile reads it (a grey ramp when there is none).
void ReadPCXRowsPalette(TPCXRows* r, TPalette* pal);
