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

} // namespace

const BandKernels kPlainBandKernels{AddIndicesPlain, AddBytesPlain};

} // namespace thumbnailer
