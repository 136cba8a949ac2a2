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

namespace {

constexpr int kPaletteBytes = 256 * 3;

} // namespace

// (A larger buffer handed over by the threads is refilled to a block's
// size too, so what is read stays in the core's cache and is read in the
// same steps.)
void Refill(TBlock* b) {
    std::size_t kept = b->end - b->pos;
    std::memmove(b->bytes, b->bytes + b->pos, kept);
    b->pos = 0;
    b->end = kept;
    if (!std::feof(b->fp)) {
        std::size_t room = b->size - kept;
        if (kept < kBlockSize && room > kBlockSize - kept) {
            room = kBlockSize - kept;
        }
        b->end += std::fread(b->bytes + kept, 1, room, b->fp);
    }
}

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

bool DecodeRest(TPCX* pcx, TBlock* b, std::int32_t l, int chunkLoop) {
    TPCXDecoder d;
    StartPCXDecoderAt(&d, &pcx->header, l, chunkLoop);
    // Image data straight into the buffer; the block is refilled whenever
    // it holds too little for a chunk, so the chunk loop goes on across it.
    const auto lsize = static_cast<std::size_t>(d.lsize);
    while (d.stage == kPCXStageData) {
        if (static_cast<std::ptrdiff_t>(b->end - b->pos) < kReadAhead + 64) {
            Refill(b);
        }
        TPCXInput in{b->bytes + b->pos, b->bytes + b->end};
        if (!PCXDecoderCanGoOn(&d, &in)) {
            break; // the stream has ended
        }
        const std::size_t left = lsize - static_cast<std::size_t>(d.decoded);
        DecodePCXData(&d, &in, pcx->pbits + d.decoded, left, left);
        b->pos = static_cast<std::size_t>(in.at - b->bytes);
    }
    while (PCXDecoderWantsPalette(&d)) {
        if (b->pos == b->end) {
            Refill(b);
            if (b->pos == b->end) {
                break;
            }
        }
        TPCXInput in{b->bytes + b->pos, b->bytes + b->end};
        TakePCXPalette(&d, &in);
        b->pos = static_cast<std::size_t>(in.at - b->bytes);
    }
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
    TBlock block{fp, bytes, kBlockSize, 0, 0};
    return DecodeRest(pcx, &block, 0, chunkLoop);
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
    TPCXInput in{data, data + size};
    return SkipPCXData(&d, &in, d.lsize);
}
