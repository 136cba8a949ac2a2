// The band filter's loops in plain code (the compiler makes vector code of
// the byte sums where it can).
#include "pixel_rows/band_kernels.h"

#include <algorithm>

namespace pixel_rows {

namespace {

void AddIndicesPlain(const DownSums* down, const byte* indices, std::int32_t n,
                     const ColourPlanes* colours) {
    std::uint16_t* red = down->planes[0];
    std::uint16_t* green = down->planes[1];
    std::uint16_t* blue = down->planes[2];
    for (std::int32_t x = 0; x < n; ++x) {
        const byte i = indices[x];
        // The cast drops any carry past 16 bits, so the caller must reduce in time: 257 rows of
        // 255 make 65535, the most a sum can hold.
        red[x] = static_cast<std::uint16_t>(red[x] + colours->red[i]);
        green[x] = static_cast<std::uint16_t>(green[x] + colours->green[i]);
        blue[x] = static_cast<std::uint16_t>(blue[x] + colours->blue[i]);
    }
}

void AddBytesPlain(std::uint16_t* plane, const byte* bytes, std::int32_t n) {
    for (std::int32_t x = 0; x < n; ++x) {
        plane[x] = static_cast<std::uint16_t>(plane[x] + bytes[x]);
    }
}

std::uint64_t Weighted(const ReduceInput* in, std::int32_t x) {
    std::uint64_t v = std::uint64_t{in->down[x]} * in->downWeight;
    if (in->top != nullptr) {
        v += std::uint64_t{in->top[x]} * in->topWeight;
    }
    if (in->bottom != nullptr) {
        v += std::uint64_t{in->bottom[x]} * in->bottomWeight;
    }
    return v;
}

// The inner sum is 64 bits wide and needs no scratch, so StartBandFilter falls back on this
// reduction when a span's sum could reach 2^32.
void ReducePlain(const ReduceInput* in, std::int32_t n, const ColumnSpan* spans, std::int32_t count,
                 std::uint32_t whole, std::uint32_t*, std::uint64_t* sums) {
    for (std::int32_t i = 0; i < count; ++i) {
        const ColumnSpan& c = spans[i];
        std::uint64_t s = Weighted(in, c.first) * c.firstWeight;
        // When one column holds the whole span, firstWeight is already its full share, and adding
        // the last column would count it twice.
        if (c.last != c.first) {
            std::uint64_t inner = 0;
            for (std::int32_t x = c.first + 1; x < c.last; ++x) {
                inner += Weighted(in, x);
            }
            s += inner * whole + Weighted(in, c.last) * c.lastWeight;
        }
        // Added, not stored, because an output row with more than 257 inner rows is reduced in
        // several passes.
        sums[3 * i] += s;
    }
    // Later rows are added onto these sums, so they must start from 0; bottom keeps its values,
    // since AfterRow makes it the next top.
    std::fill_n(in->down, n, std::uint16_t{0});
    if (in->top != nullptr) {
        std::fill_n(in->top, n, std::uint16_t{0});
    }
}

} // namespace

const BandKernels kPlainBandKernels{AddIndicesPlain, AddBytesPlain, ReducePlain};

} // namespace pixel_rows
