// A picture shrunk by a box filter, a band of picture rows at a time:
// every output pixel the mean of the part of the picture it covers, the
// pixels its edges cut through weighted by the share they have in it
// (shrink_shape.h). The rows wholly inside one output row are added
// down, column by column, into 16-bit sums (by the vector loops where the
// processor has them); a row that an output row's edge cuts through is
// held apart, and shared by the two output rows by its weights. Once an output row's rows are all
// there, its sums down, weighted, are reduced across to the output
// columns in one pass. The tests hold it to the plain box filter, byte
// for byte.
#pragma once

#include "pixel_rows/band_kernels.h"
#include "pixel_rows/shrink_shape.h"

#include <cstdint>
#include <vector>

namespace pixel_rows {

struct BandFilter {
    std::int32_t inWidth = 0;
    std::int32_t inHeight = 0;
    std::int32_t outWidth = 0;
    std::int32_t outHeight = 0;
    std::int32_t nextIn = 0; // the picture row taken next
    std::vector<ColumnSpan> columns;
    std::vector<std::uint16_t> sums; // the planes of down, top and bottom
    DownSums down{};                 // the rows wholly inside the output row
    DownSums top{};                  // the cut row above them, of weight topWeight
    DownSums bottom{};               // the cut row below them
    bool hasTop = false;
    std::uint32_t topWeight = 0;
    std::int32_t rowsDown = 0;          // rows in `down` since it was last reduced
    std::vector<std::uint32_t> scratch; // the reduction's own
    std::vector<std::uint64_t> current; // the output row being summed
    const BandKernels* kernels = &kPlainBandKernels;
    // kernels->reduce where its running sums cannot wrap, else the plain one
    decltype(BandKernels::reduce) reduce = nullptr;
};

// For shrinking inWidth x inHeight to outWidth x outHeight, neither larger,
// with the loops of `kernels`.
void StartBandFilter(BandFilter* f, std::int32_t inWidth, std::int32_t inHeight,
                     std::int32_t outWidth, std::int32_t outHeight, const BandKernels* kernels);

// The next picture row, as palette indices and their colours, or as the
// first `stored` bytes of each of the red, green and blue planes (the rest
// of the row black). Each returns true when the row completed an output
// row, then in `out` (outWidth x 3 bytes).
bool AddIndexRow(BandFilter* f, const byte* indices, const ColourPlanes* colours, byte* out);
bool AddPlaneRow(BandFilter* f, const byte* const planes[3], std::int32_t stored, byte* out);

} // namespace pixel_rows
