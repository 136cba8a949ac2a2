// The inner loops of the band filter (band_filter.h), one set in plain
// code for any processor and one for each set of vector instructions
// used, chosen as the program runs.
#pragma once

#include "common/common.h"
#include "pixel_rows/shrink_shape.h"

#include <cstdint>

namespace pixel_rows {

// A colour table split into red, green and blue, 256 entries each.
struct ColourPlanes {
    alignas(64) byte red[256];
    alignas(64) byte green[256];
    alignas(64) byte blue[256];
};

// The sums of the rows added down, one plane of 16-bit sums for each of
// red, green and blue, every plane `stride` sums long: a multiple of 64,
// so that the vector loops may write whole vectors.
struct DownSums {
    std::uint16_t* planes[3];
    std::int32_t stride;
};

struct ReduceInput {
    std::uint16_t* down;
    std::uint32_t downWeight;
    std::uint16_t* top;
    std::uint32_t topWeight;
    const std::uint16_t* bottom;
    std::uint32_t bottomWeight;
};

struct BandKernels {
    // Adds the colours of `n` indices to sums 0 to n - 1 of each plane.
    void (*addIndices)(const DownSums* down, const byte* indices, std::int32_t n,
                       const ColourPlanes* colours);
    // Adds `n` bytes to sums 0 to n - 1 of one plane.
    void (*addBytes)(std::uint16_t* plane, const byte* bytes, std::int32_t n);
    // For every picture column x the weighted sum of the rows it holds,
    // v(x) = down[x] x downWeight + top[x] x topWeight + bottom[x] x
    // bottomWeight (top and bottom may be null), and for each of `count`
    // spans the weighted sum of v over it added to sums[0], sums[3], ...;
    // down and top are left cleared (bottom as it was). Every v(x) must stay below 2^32, and so
    // must the inner part of any span's sum in the vector loops (those reduce through running sums
    // that wrap). The planes read 0 from n to their stride; `scratch`
    // holds n + 64 numbers.
    void (*reduce)(const ReduceInput* in, std::int32_t n, const ColumnSpan* spans,
                   std::int32_t count, std::uint32_t whole, std::uint32_t* scratch,
                   std::uint64_t* sums);
};

inline constexpr int kMaxBandKernels = 2;

// The plain set.
extern const BandKernels kPlainBandKernels;

// The sets this processor runs, the plain one first and the fastest last;
// returns how many.
int BandKernelsHere(const BandKernels* sets[kMaxBandKernels]);

} // namespace pixel_rows
