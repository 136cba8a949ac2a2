// Where a reader's bytes come from: the stream read in order, held a block
// at a time; the file under it read at offsets (platform::ReadAt), which
// leaves the stream where it is, for several readers of one file side by
// side; bytes all in memory; or pieces a program pushes as they come. Every
// reader takes its bytes through this one record, and ReadPCXSource alone
// reads the file (RefillPCXSource through it). Inside the reader only; the
// page reader (page_reader.h) feeds the decoder from it.
#pragma once

#include "pcx/decoder.h"
#include "pcx/pcx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A reader's block: large enough that the reads cost nothing beside the
// decoding, small enough to stay in the core's cache while it is decoded.
inline constexpr std::size_t kBlockSize = 64 * 1024;

enum TPCXSourceKind : byte {
    kPCXSourceStream,  // fp read in order into `buffer`
    kPCXSourceOffsets, // the file under fp read at `at` into `buffer`
    kPCXSourceMemory,  // all the bytes at hand, never written
    kPCXSourcePushed,  // the piece the program handed over last, never written
};

// Bytes [pos, end) of `bytes` are read and not yet decoded; `size` fit.
struct TPCXSource {
    std::FILE* fp;
    const byte* bytes;
    byte* buffer; // what refills write into (`bytes` itself); null for memory and pieces
    std::size_t size;
    std::size_t pos;
    std::size_t end;
    byte kind;
    bool ended; // the file (or the stream) has no more
    // At offsets: the file's next byte to read. In memory and pieces: the
    // file offset just past the bytes at hand.
    std::int64_t at;
};

// A source over `fp` read in order, whose buffer already holds `held`
// bytes.
TPCXSource PCXStreamSource(std::FILE* fp, byte* bytes, std::size_t size, std::size_t held);
// A source over the file under `fp` read at offsets from `at` on.
TPCXSource PCXOffsetSource(std::FILE* fp, byte* bytes, std::size_t size, std::int64_t at);
// A source over `size` bytes in memory, the file's from offset `from` on,
// with nothing after them.
TPCXSource PCXMemorySource(const byte* bytes, std::size_t size, std::int64_t from);
// A source of pieces a program pushes, none yet.
TPCXSource PCXPushedSource();

// The next piece pushed: its `size` bytes are the source's until the next
// piece, and what the decoder leaves of them is dropped then (the decoder
// keeps its own place).
void PushPCXPiece(TPCXSource* s, const byte* piece, std::size_t size);

// Moves the bytes not yet read to the front and fills the rest of the
// buffer (at most a block of kBlockSize past what was kept, so that what
// is read stays in the core's cache), unless the file has ended or the
// stream is in error. Memory and pushed pieces have nothing more to read.
void RefillPCXSource(TPCXSource* s);

// Reads up to `want` bytes at the source's place in the file into `to`,
// past its buffer (a stream or the file at offsets; memory and pieces have
// none): for a reader that holds the bytes in windows of its own. Returns
// how many; fewer only where the file ends (or the stream fails).
std::int64_t ReadPCXSource(TPCXSource* s, byte* to, std::int64_t want);

// The file offset the source has read up to: where a page whose data ran
// out found the file's end (the stream's place, for a stream).
std::int64_t PCXSourceReached(const TPCXSource* s);
