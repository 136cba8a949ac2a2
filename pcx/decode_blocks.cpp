// The reader's fast form on one thread. The stream is read in 64 KiB
// blocks, and the image data is decoded 64 bytes at a time by a chunk loop
// (pcx/chunk.h; on processors with wide vector instructions one of their
// own, chosen as the program runs). What it gives is, on every input, what
// the unit-by-unit reader gives: the same pixels, the same palette, null in
// the same cases. Only the stream is left further on, as the block was
// read ahead; the palette is taken from the block first and from the
// stream after it, so no seek is needed and a pipe works as well as a file.
#include "pcx/blocks.h"

#include "pcx/chunk.h"
#include "pcx/decoder.h"

#include <cstring>

using namespace pcx_chunk;

void DecodeChunksPlain(const byte** srcAt, const byte* srcLast, byte** dstAt, byte* dstLast) {
    const byte* src = *srcAt;
    byte* dst = *dstAt;
    while (src <= srcLast && dst <= dstLast) {
        std::uint64_t runs = RunStarts(HighBytes(src));
        if (runs == 0) { // literals alone
            std::memcpy(dst, src, 64);
            dst += 64;
            src += 64;
            continue;
        }
        dst = DecodeChunk(src, runs, dst);
        src += ChunkBytes(runs);
    }
    *srcAt = src;
    *dstAt = dst;
}

namespace {

// Over the runs that start where `runs` has its bits, the sum of each
// run's count less 2 (the run byte and its value), without a branch for
// each run: each 8 bits of the mask widened to a mask of 8 bytes, and the
// counts and the runs they pick added up in 16-bit lanes.
std::int64_t RunCountsLessTwo(const byte* src, std::uint64_t runs) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FF;
    std::uint64_t counts = 0;
    std::uint64_t ones = 0;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t bits = (runs >> (8 * k)) & 0xFF;
        std::uint64_t spread = (bits * kEveryByte) & 0x8040201008040201;
        std::uint64_t picked = ((spread + 0x7F7F7F7F7F7F7F7F) >> 7) & kEveryByte;
        std::uint64_t c = LoadLittle64(src + 8 * k) & (picked * 0x3F);
        counts += (c & kLowBytes) + ((c >> 8) & kLowBytes);
        ones += picked;
    }
    auto sum = static_cast<std::int64_t>((counts * 0x0001000100010001) >> 48);
    auto number = static_cast<std::int64_t>((ones * kEveryByte) >> 56);
    return sum - 2 * number;
}

} // namespace

bool DecodeRest(TPCX* pcx, TPCXSource* s, std::int32_t l, int chunkLoop) {
    TPCXDecoder d;
    StartPCXDecoderAt(&d, &pcx->header, l, chunkLoop);
    // Image data straight into the buffer; the source is refilled whenever
    // it holds too little for a chunk, so the chunk loop goes on across it.
    const auto left = static_cast<std::size_t>(d.lsize - l);
    DecodePCXFrom(&d, s, pcx->pbits + l, left, left);
    TakePCXPaletteFrom(&d, s);
    EndPCXDecoder(&d);
    if (d.stage != kPCXStageDone) {
        SetLastPCXFailureOfDecoder(&d.failure);
        return false;
    }
    pcx->pal = d.pal;
    return true;
}

std::int64_t CountChunksPlain(const byte** srcAt, const byte* srcLast) {
    std::int64_t length = 0;
    const byte* src = *srcAt;
    // Chunk by chunk, as the decoder finds the runs: each byte stands for
    // one pixel, less two for each run byte and its value, plus the run's
    // count.
    while (src <= srcLast) {
        std::uint64_t runs = RunStarts(HighBytes(src));
        std::ptrdiff_t taken = 64 + static_cast<std::ptrdiff_t>(runs >> 63);
        length += taken;
        if (runs != 0) {
            length += RunCountsLessTwo(src, runs);
        }
        src += taken;
    }
    *srcAt = src;
    return length;
}

bool DecodeInBlocks(TPCX* pcx, std::FILE* fp, int chunkLoop) {
    byte bytes[kBlockSize];
    TPCXSource source = PCXStreamSource(fp, bytes, kBlockSize, 0);
    return DecodeRest(pcx, &source, 0, chunkLoop);
}

namespace {

TPCX* DecodeOnOneThreadWith(std::FILE* fp, int chunkLoop) {
    TPCX* pcx = NewPicture(fp);
    if (pcx != nullptr && !DecodeInBlocks(pcx, fp, chunkLoop)) {
        FreePCX(pcx);
        return nullptr;
    }
    return pcx;
}

} // namespace

TPCX* DecodePCXFileOnOneThread(std::FILE* fp) {
    return DecodeOnOneThreadWith(fp, -1);
}

int PCXChunkLoops() {
    TChunkLoop loops[kMaxChunkLoops];
    return ChunkLoopsHere(loops);
}

TPCX* DecodePCXFileWithChunkLoop(std::FILE* fp, int which) {
    return DecodeOnOneThreadWith(fp, which);
}

int PCXCountLoops() {
    TCountLoop loops[kMaxChunkLoops];
    return CountLoopsHere(loops);
}

std::int64_t PCXCountUnitsWithLoop(const byte* data, std::int64_t size, int which) {
    TPCXDecoder d;
    StartPCXCounter(&d, which);
    TPCXSource units = PCXMemorySource(data, static_cast<std::size_t>(size), 0);
    return SkipPCXFrom(&d, &units, d.lsize);
}
