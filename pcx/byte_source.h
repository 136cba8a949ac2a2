// Where a reader's bytes come from, held a block at a time: the stream read
// in order, or the file under it read at offsets (platform::ReadAt), which
// leaves the stream where it is, for several readers of one file side by
// side. Every reader refills through this one record, and feeds the
// decoder from it the same way: image data a chunk's worth at a time, the
// palette to the end of the file. Inside the reader only.
#pragma once

#include "pcx/decoder.h"
#include "pcx/pcx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A reader's block: large enough that the reads cost nothing beside the
// decoding, small enough to stay in the core's cache while it is decoded.
inline constexpr std::size_t kBlockSize = 64 * 1024;

// Bytes [pos, end) of `bytes` are read and not yet decoded; `size` fit.
struct TPCXSource {
    std::FILE* fp;
    byte* bytes;
    std::size_t size;
    std::size_t pos;
    std::size_t end;
    bool atOffsets;  // the file under fp is read at `at`, not the stream
    bool ended;      // the file (or the stream) has no more
    std::int64_t at; // reading at offsets: the file's next byte to read
};

// A source over `fp` read in order, whose buffer already holds `held`
// bytes.
TPCXSource PCXStreamSource(std::FILE* fp, byte* bytes, std::size_t size, std::size_t held);
// A source over the file under `fp` read at offsets from `at` on.
TPCXSource PCXOffsetSource(std::FILE* fp, byte* bytes, std::size_t size, std::int64_t at);

// Moves the bytes not yet read to the front and fills the rest of the
// buffer (at most a block of kBlockSize past what was kept, so that what
// is read stays in the core's cache), unless the file has ended or the
// stream is in error.
void RefillPCXSource(TPCXSource* s);

// Decodes image data from the source into `out` (room for `room` bytes)
// until at least `enough` are there, the image data is all decoded, or the
// file ends: DecodePCXData across refills, each keeping a chunk's worth of
// bytes at hand while the file has more. Returns how many it decoded.
std::size_t DecodePCXFrom(TPCXDecoder* d, TPCXSource* s, byte* out, std::size_t enough,
                          std::size_t room);

// Passes over up to `n` bytes of image data the same way (SkipPCXData).
std::int64_t SkipPCXFrom(TPCXDecoder* d, TPCXSource* s, std::int64_t n);

// After the image data: the palette from the source, as far as the file
// goes. EndPCXDecoder (or EndPCXDecoderPalette) says what it came to.
void TakePCXPaletteFrom(TPCXDecoder* d, TPCXSource* s);

// A page's header, of which `got` bytes were read: false, with the reason
// in the decoder's record, when it is short or gives no picture (a size of
// 0 or less, lines too short for the width: PCXHeaderFault); otherwise the
// decoder is started on its image data.
bool StartPCXPage(TPCXDecoder* d, const TPCXHeader* header, std::int32_t got, int chunkLoop);
