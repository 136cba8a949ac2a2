// The chunk loop for processors with 16-byte vectors and a byte shuffle
// (x86's AVX2, ARM's NEON, WebAssembly's SIMD128): the run bytes of a
// chunk found with vector compares; a chunk with no run copied whole, one
// whose runs are all of 1 or 0 (and end inside it) squeezed 8 bytes at a
// time to its literals and the values of its runs of 1 through a shuffle
// table; others decoded by the plain code. Inside the reader only.
//
// `V` gives the processor's own steps, as static functions:
//   std::uint64_t HighBytes(const byte* p)   bit i where byte i of 64 is C0h or above
//   std::uint64_t AnyBits(const byte* p, byte bits)
//                                            bit i where byte i of 64 has one of `bits`
//   void Squeeze8(byte* to, const byte* from, const byte* picks)
//                                            to[j] = from[picks[j]] for j < 8
#pragma once

#include "pcx/blocks.h"
#include "pcx/chunk.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace pcx_chunk {

// For each 8-bit mask, the places of its set bits in order: the shuffle
// that squeezes 8 bytes down to the ones the mask picks.
struct TSqueezes {
    byte picks[256][8];
};
constexpr TSqueezes MakeSqueezes() {
    TSqueezes t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            if ((m >> i & 1) != 0) {
                t.picks[m][n++] = static_cast<byte>(i);
            }
        }
    }
    return t;
}
alignas(64) inline constexpr TSqueezes kSqueezes = MakeSqueezes();

template <class V>
void DecodeChunksSqueezing(const byte** srcAt, const byte* srcLast, byte** dstAt, byte* dstLast) {
    const byte* src = *srcAt;
    byte* dst = *dstAt;
    while (src <= srcLast && dst <= dstLast) {
        std::uint64_t runs = RunStarts(V::HighBytes(src));
        if (runs == 0) {
            std::memcpy(dst, src, 64);
            dst += 64;
            src += 64;
            continue;
        }
        if ((runs >> 63) == 0 && (runs & V::AnyBits(src, 0x3E)) == 0) {
            std::uint64_t ones = runs & V::AnyBits(src, 0x01);
            std::uint64_t keep = ~(runs | runs << 1) | ones << 1;
            for (int k = 0; k < 8; ++k) {
                auto picks = static_cast<unsigned>(keep >> (8 * k) & 0xFF);
                V::Squeeze8(dst, src + 8 * k, kSqueezes.picks[picks]);
                dst += std::popcount(picks);
            }
        } else {
            dst = DecodeChunk(src, runs, dst);
        }
        src += ChunkBytes(runs);
    }
    *srcAt = src;
    *dstAt = dst;
}

// Counting with the vector compares: a chunk without runs at once, the
// rest as the plain loop counts them.
template <class V> std::int64_t CountChunksSqueezing(const byte** srcAt, const byte* srcLast) {
    std::int64_t length = 0;
    const byte* src = *srcAt;
    while (src <= srcLast) {
        if (RunStarts(V::HighBytes(src)) == 0) {
            length += 64;
            src += 64;
            continue;
        }
        const byte* chunkLast = src;
        length += CountChunksPlain(&src, chunkLast);
    }
    *srcAt = src;
    return length;
}

// The loops of a processor whose vector loop is the squeezing one alone:
// the plain one first, then it.
template <class V> int SqueezingChunkLoops(TChunkLoop loops[kMaxChunkLoops]) {
    loops[0] = DecodeChunksPlain;
    loops[1] = DecodeChunksSqueezing<V>;
    return 2;
}

template <class V> int SqueezingCountLoops(TCountLoop loops[kMaxChunkLoops]) {
    loops[0] = CountChunksPlain;
    loops[1] = CountChunksSqueezing<V>;
    return 2;
}

} // namespace pcx_chunk
