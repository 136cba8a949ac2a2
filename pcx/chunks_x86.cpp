// Chunk loops for x86 processors with AVX2, and with AVX-512 (the
// byte-wise instructions BW, VBMI for shuffling bytes and VBMI2 for
// squeezing them together), chosen as the program runs; processors without
// them keep the plain loop.
//
// The AVX-512 loop: in each 64-byte chunk every byte is given the number of pixels it stands
// for: a literal 1, a run byte 0, and the run's value its count (the value
// is moved to the run byte's place, the run byte's own place counting 0).
// Where no count passes 4, each quarter of the chunk is spread to four
// copies of each byte and the copies beyond each byte's count are squeezed
// out, which leaves the quarter's pixels in order; a chunk of counts of 1
// and 0 only is squeezed in one step. Chunks with longer runs go to the
// plain code.
#include "pcx/blocks.h"

#include "pcx/chunk.h"
#include "pcx/chunk_squeeze.h"

#include <bit>
#include <cstring>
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
    // 1 when the last chunk ended on a run byte: this chunk's first byte
    // is that run's value. The next chunk then still starts 64 bytes on,
    // so its load need not wait for this chunk's run bytes to be found;
    // only the choice between the two run masks does.
    std::uint64_t carried = 0;
    while (src <= srcLast && dst <= dstLast) {
        __m512i bytes = _mm512_loadu_si512(src);
        const std::uint64_t high = _mm512_cmpge_epu8_mask(bytes, runByte);
        const std::uint64_t fresh = pcx_chunk::RunStarts(high);
        const std::uint64_t after = pcx_chunk::RunStarts(high & ~std::uint64_t{1});
        const std::uint64_t runs = fresh ^ ((fresh ^ after) & (0 - carried));
        if ((runs | carried) == 0) {
            _mm512_storeu_si512(dst, bytes);
            dst += 64;
            src += 64;
            continue;
        }
        // Each run's value in its run byte's place; counts as above.
        __m512i values = _mm512_mask_blend_epi8(runs, bytes, _mm512_loadu_si512(src + 1));
        __m512i counts = _mm512_mask_blend_epi8(runs, one, _mm512_and_si512(bytes, countBits));
        counts = _mm512_maskz_mov_epi8(~((runs << 1) | carried), counts);
        if (_mm512_cmpgt_epu8_mask(counts, four) != 0) {
            if (carried != 0) {
                // The plain code starts on a unit: from the next byte.
                src += 1;
                carried = 0;
                continue;
            }
            dst = pcx_chunk::DecodeChunk(src, runs, dst);
            src += pcx_chunk::ChunkBytes(runs);
            continue;
        }
        if (_mm512_cmpgt_epu8_mask(counts, one) == 0) {
            dst = Squeeze(dst, _mm512_test_epi8_mask(counts, counts), values);
        } else {
            for (const __m512i& s : spread) {
                __mmask64 keep = _mm512_cmplt_epu8_mask(copy, Spread(s, counts));
                dst = Squeeze(dst, keep, Spread(s, values));
            }
        }
        src += 64;
        carried = runs >> 63;
    }
    *srcAt = src + carried;
    *dstAt = dst;
}

// Counting as the AVX-512 loop decodes: the pixels each byte stands for,
// added up eight bytes at a time (vpsadbw).
VISTELO_AVX512 std::int64_t CountChunksAvx512(const byte** srcAt, const byte* srcLast) {
    const __m512i runByte = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i countBits = _mm512_set1_epi8(0x3F);
    const __m512i one = _mm512_set1_epi8(1);
    __m512i sums = _mm512_setzero_si512();
    std::int64_t literals = 0; // of chunks without runs; the rest in `sums`
    const byte* src = *srcAt;
    while (src <= srcLast) {
        __m512i bytes = _mm512_loadu_si512(src);
        std::uint64_t runs = pcx_chunk::RunStarts(_mm512_cmpge_epu8_mask(bytes, runByte));
        if (runs == 0) {
            literals += 64;
            src += 64;
            continue;
        }
        __m512i counts = _mm512_mask_blend_epi8(runs, one, _mm512_and_si512(bytes, countBits));
        counts = _mm512_maskz_mov_epi8(~(runs << 1), counts);
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(counts, _mm512_setzero_si512()));
        src += pcx_chunk::ChunkBytes(runs);
    }
    *srcAt = src;
    alignas(64) std::int64_t lanes[8];
    _mm512_store_si512(lanes, sums);
    for (std::int64_t lane : lanes) {
        literals += lane;
    }
    return literals;
}

#define VISTELO_AVX2 __attribute__((target("avx2,popcnt,bmi")))
// A loop over AVX2 steps: the steps inlined into it (the template that
// holds the loop has no target of its own).
#define VISTELO_AVX2_LOOP __attribute__((target("avx2,popcnt,bmi"), flatten))

// Bit i set where byte i of the 32 at p, masked by `bits`, is not 0.
VISTELO_AVX2 std::uint32_t AnyBits32(const byte* p, __m256i bits) {
    __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bits);
    return ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// Bit i set where byte i of the 64 at p, masked by `bits`, is not 0.
VISTELO_AVX2 std::uint64_t AnyBits(const byte* p, __m256i bits) {
    return AnyBits32(p, bits) | (std::uint64_t{AnyBits32(p + 32, bits)} << 32);
}

// Bit i set where byte i of the 64 at p is C0h or above: where it passes
// BFh, that is where the larger of it and BFh is not BFh.
VISTELO_AVX2 std::uint64_t HighBytesAvx2(const byte* p) {
    const __m256i below = _mm256_set1_epi8(static_cast<char>(0xBF));
    std::uint64_t mask = 0;
    for (int half = 0; half < 2; ++half) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        __m256i low = _mm256_cmpeq_epi8(_mm256_max_epu8(v, below), below);
        mask |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(low))}
                << (32 * half);
    }
    return mask;
}

// AVX2's steps for the squeezing loops (chunk_squeeze.h).
struct TAvx2 {
    VISTELO_AVX2 static std::uint64_t HighBytes(const byte* p) { return HighBytesAvx2(p); }
    VISTELO_AVX2 static std::uint64_t AnyBits(const byte* p, byte bits) {
        return ::AnyBits(p, _mm256_set1_epi8(static_cast<char>(bits)));
    }
    VISTELO_AVX2 static void Squeeze8(byte* to, const byte* from, const byte* picks) {
        const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(picks));
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(eight, shuffle));
    }
};

// The squeezing loops built for AVX2, so that its steps are inlined into
// them.
VISTELO_AVX2_LOOP void DecodeChunksAvx2(const byte** srcAt, const byte* srcLast, byte** dstAt,
                                        byte* dstLast) {
    pcx_chunk::DecodeChunksSqueezing<TAvx2>(srcAt, srcLast, dstAt, dstLast);
}

VISTELO_AVX2_LOOP std::int64_t CountChunksAvx2(const byte** srcAt, const byte* srcLast) {
    return pcx_chunk::CountChunksSqueezing<TAvx2>(srcAt, srcLast);
}

} // namespace

namespace {

// The plain loop, then those of the vector instructions this processor
// has, the fastest last.
template <class TLoop>
int LoopsHere(TLoop loops[kMaxChunkLoops], TLoop plain, TLoop avx2, TLoop avx512) {
    int n = 0;
    loops[n++] = plain;
    if (__builtin_cpu_supports("avx2")) {
        loops[n++] = avx2;
    }
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vbmi2")) {
        loops[n++] = avx512;
    }
    return n;
}

} // namespace

int CountLoopsHere(TCountLoop loops[kMaxChunkLoops]) {
    return LoopsHere<TCountLoop>(loops, CountChunksPlain, CountChunksAvx2, CountChunksAvx512);
}

int ChunkLoopsHere(TChunkLoop loops[kMaxChunkLoops]) {
    return LoopsHere<TChunkLoop>(loops, DecodeChunksPlain, DecodeChunksAvx2, DecodeChunksAvx512);
}
