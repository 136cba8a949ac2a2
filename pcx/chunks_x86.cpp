// The chunk loop for x86 processors with AVX-512 (the byte-wise
// instructions BW, and VBMI2 for squeezing bytes together), chosen as the
// program runs; processors without them keep the plain loop.
//
// In each 64-byte chunk every byte is given the number of pixels it stands
// for: a literal 1, a run byte 0, and the run's value its count (the value
// is moved to the run byte's place, the run byte's own place counting 0).
// Where no count passes 4, each quarter of the chunk is spread to four
// copies of each byte and the copies beyond each byte's count are squeezed
// out, which leaves the quarter's pixels in order; a chunk of counts of 1
// and 0 only is squeezed in one step. Chunks with longer runs go to the
// plain code.
#include "pcx/blocks.h"

#include "pcx/chunk.h"

#include <bit>
#include <immintrin.h>

namespace {

#define VISTELO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi")))

// Lane j of quarter q's spread: byte 16q + j/4 of the chunk.
VISTELO_AVX512 __m512i QuarterSpread(int q) {
    alignas(64) byte lanes[64];
    for (int j = 0; j < 64; ++j) {
        lanes[j] = static_cast<byte>(16 * q + j / 4);
    }
    return _mm512_load_si512(lanes);
}

// The bytes of `v` that `s` names, lane by lane. (The masked form, with
// every lane picked, because the unmasked one's header trips a warning.)
VISTELO_AVX512 __m512i Spread(__m512i s, __m512i v) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, s, v);
}

// Writes the bytes of `v` picked by `keep`, in order, at dst (and up to
// 64 bytes from it); returns the end of them.
VISTELO_AVX512 byte* Squeeze(byte* dst, __mmask64 keep, __m512i v) {
    _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(keep, v));
    return dst + std::popcount(keep);
}

VISTELO_AVX512 void DecodeChunksAvx512(const byte** srcAt, const byte* srcLast, byte** dstAt,
                                       byte* dstLast) {
    const __m512i runByte = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i countBits = _mm512_set1_epi8(0x3F);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i four = _mm512_set1_epi8(4);
    const __m512i spread[4] = {QuarterSpread(0), QuarterSpread(1), QuarterSpread(2),
                               QuarterSpread(3)};
    // Lane j of a spread is copy j % 4 of its byte.
    const __m512i copy = _mm512_set1_epi32(0x03020100);
    const byte* src = *srcAt;
    byte* dst = *dstAt;
    while (src <= srcLast && dst <= dstLast) {
        __m512i bytes = _mm512_loadu_si512(src);
        std::uint64_t runs = pcx_chunk::RunStarts(_mm512_cmpge_epu8_mask(bytes, runByte));
        if (runs == 0) {
            _mm512_storeu_si512(dst, bytes);
            dst += 64;
            src += 64;
            continue;
        }
        // Each run's value in its run byte's place; counts as above.
        __m512i values = _mm512_mask_blend_epi8(runs, bytes, _mm512_loadu_si512(src + 1));
        __m512i counts = _mm512_mask_blend_epi8(runs, one, _mm512_and_si512(bytes, countBits));
        counts = _mm512_maskz_mov_epi8(~(runs << 1), counts);
        if (_mm512_cmpgt_epu8_mask(counts, four) != 0) {
            dst = pcx_chunk::DecodeChunk(src, runs, dst);
        } else if (_mm512_cmpgt_epu8_mask(counts, one) == 0) {
            dst = Squeeze(dst, _mm512_test_epi8_mask(counts, counts), values);
        } else {
            for (const __m512i& s : spread) {
                __mmask64 keep = _mm512_cmplt_epu8_mask(copy, Spread(s, counts));
                dst = Squeeze(dst, keep, Spread(s, values));
            }
        }
        src += pcx_chunk::ChunkBytes(runs);
    }
    *srcAt = src;
    *dstAt = dst;
}

} // namespace

TChunkLoop FastestChunkLoop() {
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("avx512vbmi")) {
        return DecodeChunksAvx512;
    }
    return DecodeChunksPlain;
}
