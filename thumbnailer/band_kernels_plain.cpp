// The band filter's loops in plain code (the compiler makes vector code of
// the byte sums where it can).
#include "thumbnailer/band_kernels.h"

namespace thumbnailer {

namespace {

void AddIndicesPlain(const DownSums* down, const byte* indices, std::int32_t n,
                     const ColourPlanes* colours) {
    std::uint16_t* red = down->planes[0];
    std::uint16_t* green = down->planes[1];
    std::uint16_t* blue = down->planes[2];
    for (std::int32_t x = 0; x < n; ++x) {
        const byte i = indices[x];
        // Adds in place without a carry check: the band filter reduces and clears the sums after
        // at most 257 rows, and 257 * 255 = 65535 just fits.
        red[x] = static_cast<std::uint16_t>(red[x] + colours->red[i]);
        green[x] = static_cast<std::uint16_t>(green[x] + colours->green[i]);
        blue[x] = static_cast<std::uint16_t>(blue[x] + colours->blue[i]);
    }
}

// AddPlaneRow may pass an `n` below the picture width; the columns past it then gain nothing, as
// if black.
void AddBytesPlain(std::uint16_t* plane, const byte* bytes, std::int32_t n) {
    for (std::int32_t x = 0; x < n; ++x) {
        plane[x] = static_cast<std::uint16_t>(plane[x] + bytes[x]);
    }
}

void ReducePlain(const std::uint16_t* plane, std::int32_t, const ColumnSpan* spans, std::int32_t count,
                 std::uint32_t whole, std::uint32_t*, std::uint64_t* sums) {
    for (std::int32_t i = 0; i < count; ++i) {
        const ColumnSpan& c = spans[i];
        std::uint64_t s = std::uint64_t{plane[c.first]} * c.firstWeight;
        // A span within one column is already complete through firstWeight; adding lastWeight
        // would count that column twice.
        if (c.last != c.first) {
            std::uint32_t inner = 0;
            for (std::int32_t x = c.first + 1; x < c.last; ++x) {
                inner += plane[x];
            }
            // Shrinking 5 columns to 2, the first span weighs its columns 2, 2 and 1, which add up
            // to the input width 5.
            s += std::uint64_t{inner} * whole + std::uint64_t{plane[c.last]} * c.lastWeight;
        }
        // Steps by three because the caller offsets `sums` by the colour's index, so three calls
        // interleave red, green and blue.
        sums[3 * i] = s;
    }
}

} // namespace

const BandKernels kPlainBandKernels{AddIndicesPlain, AddBytesPlain, ReducePlain};

} // namespace thumbnailer
