// The image data a few lines at a time at the block decoder's speed: the
// stream read in 64 KiB blocks and decoded 64 bytes at a time by the same
// chunk loops, into a window of a few lines that the caller lends, so that
// memory stays bounded whatever size the header claims. What it hands out
// is what the image bytes reader (pcx_image_bytes.h) hands out: the same bytes, the
// same palette after them, a failure where it fails.
#pragma once

#include "pcx/byte_source.h"
#include "pcx/read_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct TPCXScanLines {
    TPCXHeader header;
    std::FILE* fp;
    std::int32_t lsize;     // image bytes the header calls for: PCXBufferSize
    std::int32_t lineBytes; // bytes handed out at a time
    TPCXDecoder decoder;    // its `decoded`: of the lsize bytes, decoded into the window so far
    int chunkLoop;
    TPCXSource source;       // over `block`: the stream in order, or the file at offsets
    byte* window;            // lent by the caller
    std::size_t windowBytes; // PCXScanLinesWindowBytes(lineBytes) of them
    std::size_t first;       // first byte of the window not yet handed out
    std::size_t held;        // bytes of the window decoded
    byte block[kBlockSize];
};

// Reads the header from a stream positioned at it; false when the header
// is short or its buffer size is 0 or less. `chunkLoop` picks the chunk
// loop as DecodePCXFileWithChunkLoop does (out of range: the fastest).
bool OpenPCXScanLines(TPCXScanLines* r, std::FILE* fp, int chunkLoop);

// OpenPCXScanLines reading the file under `fp` at offsets (platform::ReadAt),
// the header from offset `start` (a DCX page's, or the file's start),
// without moving the stream: for several readers of one file side by side.
// False also when the file cannot be read that way (a pipe, a memory
// stream).
bool OpenPCXScanLinesAt(TPCXScanLines* r, std::FILE* fp, int chunkLoop, std::int64_t start = 0);

// The window's size for lines of `lineBytes` (at least 1).
std::size_t PCXScanLinesWindowBytes(std::int32_t lineBytes);

// Starts handing out lines of `lineBytes` from `window`, which holds
// PCXScanLinesWindowBytes(lineBytes) bytes.
void StartPCXScanLines(TPCXScanLines* r, std::int32_t lineBytes, byte* window);

// Right after StartPCXScanLines: passes over the image data up to byte `n` (at
// most lsize; from the place PlacePCXScanLines gave, else from the start),
// adding up what its units decode to instead of decoding them, so that
// the next line starts there. False when the data ends first.
bool SkipPCXScanLines(TPCXScanLines* r, std::int64_t n);

// Reading at offsets, right after StartPCXScanLines: goes on from file offset
// `offset`, the start of a unit whose bytes are image byte `decoded` on
// (PCXPieceStart and CountPCXPiece find such places).
void PlacePCXScanLines(TPCXScanLines* r, std::int64_t offset, std::int64_t decoded);

// For cutting a file's image data into pieces that decode on their own:
// the first offset from `near` on (up to 4 KiB past it) that follows a
// byte below C0h, so starts a unit; -1 when there is none there.
std::int64_t PCXPieceStart(std::FILE* fp, std::int64_t near);

// How many bytes the whole units in file bytes [from, to) decode to, read
// at offsets; both must start units. Where the file ends first, what the
// whole units before its end decode to.
std::int64_t CountPCXPiece(std::FILE* fp, std::int64_t from, std::int64_t to);

// The next line: lineBytes bytes (fewer for the last when lsize is not a
// whole number of lines), valid until the next call. Null when the data
// ends before they are all there, or when all lsize bytes were handed out.
const byte* NextPCXScanLine(TPCXScanLines* r);

// Once all lsize bytes have been handed out: the palette that follows
// them, as DecodePCXFile reads it (a grey ramp when there is none).
void ReadPCXScanLinesPalette(TPCXScanLines* r, TPalette* pal);
