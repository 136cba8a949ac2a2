// The band filter's loops for x86 processors with AVX-512 (BW, and VBMI
// for looking bytes up in tables of 128), chosen as the program runs.
// 64 indices at a time: each colour looked up in the two halves of its
// table (two lookups of 128 entries, picked by the index's top bit),
// widened to 16 bits and added to the sums.
#include "pixel_rows/band_kernels.h"

#include <immintrin.h>

namespace pixel_rows {

namespace {

#define VISTELO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

struct Table {
    __m512i quarters[4]; // entries 0-63, 64-127, 128-191, 192-255
};

VISTELO_AVX512 Table LoadTable(const byte* entries) {
    return Table{{_mm512_load_si512(entries), _mm512_load_si512(entries + 64),
                  _mm512_load_si512(entries + 128), _mm512_load_si512(entries + 192)}};
}

VISTELO_AVX512 __m512i LookUp(const Table& t, __m512i indices, __mmask64 upper) {
    const __m512i low = _mm512_permutex2var_epi8(t.quarters[0], indices, t.quarters[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.quarters[2], indices, t.quarters[3]);
    return _mm512_mask_blend_epi8(upper, low, high);
}

// Lane 2j of a widening: byte j of the 32 it widens (the odd lanes are
// cleared by the mask).
VISTELO_AVX512 __m512i Widening(int half) {
    alignas(64) byte lanes[64];
    for (int j = 0; j < 64; ++j) {
        lanes[j] = static_cast<byte>(32 * half + j / 2);
    }
    return _mm512_load_si512(lanes);
}

// Adds 64 bytes to the 64 sums at `sums`.
VISTELO_AVX512 void AddWidened(std::uint16_t* sums, __m512i bytes, const __m512i widen[2]) {
    constexpr __mmask64 kEven = 0x5555555555555555;
    const __m512i lo = _mm512_maskz_permutexvar_epi8(kEven, widen[0], bytes);
    const __m512i hi = _mm512_maskz_permutexvar_epi8(kEven, widen[1], bytes);
    _mm512_storeu_si512(sums, _mm512_add_epi16(_mm512_loadu_si512(sums), lo));
    _mm512_storeu_si512(sums + 32, _mm512_add_epi16(_mm512_loadu_si512(sums + 32), hi));
}

// The bytes from p on, `n` of them (the rest 0), read without touching
// memory past them.
VISTELO_AVX512 __m512i LoadUpTo(const byte* p, std::int32_t n) {
    if (n >= 64) {
        return _mm512_loadu_si512(p);
    }
    return _mm512_maskz_loadu_epi8((__mmask64{1} << n) - 1, p);
}

VISTELO_AVX512 void AddIndicesAvx512(const DownSums* down, const byte* indices, std::int32_t n,
                                     const ColourPlanes* colours) {
    const Table red = LoadTable(colours->red);
    const Table green = LoadTable(colours->green);
    const Table blue = LoadTable(colours->blue);
    const __m512i widen[2] = {Widening(0), Widening(1)};
    // Sums past n take nothing: the indices read as 0 there are cleared.
    for (std::int32_t x = 0; x < n; x += 64) {
        const std::int32_t left = n - x;
        const __mmask64 valid = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i i = LoadUpTo(indices + x, left);
        const __mmask64 upper = _mm512_movepi8_mask(i);
        AddWidened(down->planes[0] + x, _mm512_maskz_mov_epi8(valid, LookUp(red, i, upper)), widen);
        AddWidened(down->planes[1] + x, _mm512_maskz_mov_epi8(valid, LookUp(green, i, upper)),
                   widen);
        AddWidened(down->planes[2] + x, _mm512_maskz_mov_epi8(valid, LookUp(blue, i, upper)),
                   widen);
    }
}

VISTELO_AVX512 void AddBytesAvx512(std::uint16_t* plane, const byte* bytes, std::int32_t n) {
    const __m512i widen[2] = {Widening(0), Widening(1)};
    for (std::int32_t x = 0; x < n; x += 64) {
        AddWidened(plane + x, LoadUpTo(bytes + x, n - x), widen);
    }
}

VISTELO_AVX512 __m512i Widened16(const std::uint16_t* p) {
    return _mm512_maskz_cvtepu16_epi32(0xFFFF,
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The running sums of v, 16 at a time (four shifted adds within the
// vector, then the sum so far), make each span's parts differences:
// scratch[x] is the sum of v over the first x columns.
VISTELO_AVX512 void ReduceAvx512(const ReduceInput* in, std::int32_t n, const ColumnSpan* spans,
                                 std::int32_t count, std::uint32_t whole, std::uint32_t* scratch,
                                 std::uint64_t* sums) {
    // (The masked forms, every lane picked: the unmasked ones' headers trip
    // a warning.)
    constexpr __mmask16 kAll16 = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lastLane = _mm512_set1_epi32(15);
    const __m512i downWeight = _mm512_set1_epi32(static_cast<int>(in->downWeight));
    const __m512i topWeight = _mm512_set1_epi32(static_cast<int>(in->topWeight));
    const __m512i bottomWeight = _mm512_set1_epi32(static_cast<int>(in->bottomWeight));
    __m512i carry = zero;
    scratch[0] = 0;
    for (std::int32_t x = 0; x < n; x += 16) {
        // Down and top are cleared as they are read, while in the cache.
        __m512i v = _mm512_mullo_epi32(Widened16(in->down + x), downWeight);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(in->down + x), _mm256_setzero_si256());
        if (in->top != nullptr) {
            v = _mm512_add_epi32(v, _mm512_mullo_epi32(Widened16(in->top + x), topWeight));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(in->top + x), _mm256_setzero_si256());
        }
        if (in->bottom != nullptr) {
            v = _mm512_add_epi32(v, _mm512_mullo_epi32(Widened16(in->bottom + x), bottomWeight));
        }
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAll16, v, zero, 15));
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAll16, v, zero, 14));
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAll16, v, zero, 12));
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(kAll16, v, zero, 8));
        v = _mm512_add_epi32(v, carry);
        _mm512_storeu_si512(scratch + x + 1, v);
        carry = _mm512_maskz_permutexvar_epi32(kAll16, lastLane, v);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const ColumnSpan& c = spans[i];
        const std::uint32_t first = scratch[c.first + 1] - scratch[c.first];
        std::uint64_t s = std::uint64_t{first} * c.firstWeight;
        if (c.last != c.first) {
            const std::uint32_t inner = scratch[c.last] - scratch[c.first + 1];
            const std::uint32_t last = scratch[c.last + 1] - scratch[c.last];
            s += std::uint64_t{inner} * whole + std::uint64_t{last} * c.lastWeight;
        }
        sums[3 * i] += s;
    }
}

const BandKernels kAvx512BandKernels{AddIndicesAvx512, AddBytesAvx512, ReduceAvx512};

} // namespace

int BandKernelsHere(const BandKernels* sets[kMaxBandKernels]) {
    int n = 0;
    sets[n++] = &kPlainBandKernels;
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vl")) {
        sets[n++] = &kAvx512BandKernels;
    }
    return n;
}

} // namespace pixel_rows
