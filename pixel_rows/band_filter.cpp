#include "pixel_rows/band_filter.h"

#include <algorithm>

namespace pixel_rows {

namespace {

// 16-bit sums hold this many rows of bytes of up to 255.
constexpr std::int32_t kRowsDownAtMost = 257;

// The rows held, weighted, reduced across and added to the output row;
// `down` (and `top` when taken) are left cleared.
void ReduceAcross(BandFilter* f, bool withTop, bool withBottom, std::uint32_t bottomWeight) {
    const auto count = static_cast<std::int32_t>(f->columns.size());
    for (int k = 0; k < 3; ++k) {
        const ReduceInput in{f->down.planes[k],
                             static_cast<std::uint32_t>(f->outHeight),
                             withTop ? f->top.planes[k] : nullptr,
                             f->topWeight,
                             withBottom ? f->bottom.planes[k] : nullptr,
                             bottomWeight};
        f->reduce(&in, f->inWidth, f->columns.data(), count,
                  static_cast<std::uint32_t>(f->outWidth), f->scratch.data(),
                  f->current.data() + k);
    }
}

// (c + area / 2) / area for a mean of bytes, as a multiplication by the
// area's reciprocal. With b = ceil(log2 area), n = c + area / 2 is below
// 256 x area <= 2^(b + 8); with k = 2b + 8 and m = ceil(2^k / area), the
// error of n x m / 2^k against n / area is below n x area / 2^k / area <
// 1 / area, so it rounds down to the same whole number. A division costs
// several times more.
__extension__ using Wide = unsigned __int128;

struct Reciprocal {
    Wide m;
    int k;
};

Reciprocal ReciprocalOf(std::uint64_t area) {
    int bits = 0;
    while ((std::uint64_t{1} << bits) < area) {
        ++bits;
    }
    const int k = 2 * bits + 8;
    return Reciprocal{((Wide{1} << k) + area - 1) / area, k};
}

byte RoundedMean(std::uint64_t sum, std::uint64_t area, const Reciprocal& r) {
    const std::uint64_t n = sum + area / 2;
    return static_cast<byte>((Wide{n} * r.m) >> r.k);
}

struct RowPlace {
    std::uint32_t here;  // its weight in the output row being summed
    std::uint32_t after; // and in the next one, when an edge cuts it
    bool last;           // it ends the output row
};

// Where the next row goes: into `down`, or when an edge cuts it into
// `bottom` (returned). The rows down so far are reduced first when the
// sums would grow too large.
const DownSums* BeforeRow(BandFilter* f, RowPlace* place) {
    const std::int64_t top = std::int64_t{f->nextIn} * f->outHeight;
    const std::int64_t bottom = top + f->outHeight;
    const std::int64_t boundary = (top / f->inHeight + 1) * f->inHeight;
    place->here = static_cast<std::uint32_t>(std::min(bottom, boundary) - top);
    place->after = static_cast<std::uint32_t>(bottom - top) - place->here;
    place->last = bottom >= boundary;
    ++f->nextIn;
    if (place->after != 0) {
        return &f->bottom;
    }
    if (f->rowsDown == kRowsDownAtMost) {
        ReduceAcross(f, false, false, 0);
        f->rowsDown = 0;
    }
    ++f->rowsDown;
    return &f->down;
}

// After the row is added: a finished output row goes to `out`, and a cut
// row becomes the next one's top.
bool AfterRow(BandFilter* f, const RowPlace& place, byte* out) {
    if (!place.last) {
        return false;
    }
    const bool cut = place.after != 0;
    ReduceAcross(f, f->hasTop, cut, place.here);
    const std::uint64_t area = std::uint64_t(f->inWidth) * std::uint64_t(f->inHeight);
    const Reciprocal reciprocal = ReciprocalOf(area);
    for (std::size_t i = 0; i < f->current.size(); ++i) {
        out[i] = RoundedMean(f->current[i], area, reciprocal);
    }
    std::fill(f->current.begin(), f->current.end(), 0);
    f->rowsDown = 0;
    // The cut row (if any) is the next output row's top; the old top, left
    // cleared by the reduction, the next bottom.
    std::swap(f->top, f->bottom);
    f->hasTop = cut;
    f->topWeight = place.after;
    return true;
}

} // namespace

void StartBandFilter(BandFilter* f, std::int32_t inWidth, std::int32_t inHeight,
                     std::int32_t outWidth, std::int32_t outHeight, const BandKernels* kernels) {
    f->columns = ColumnSpans(inWidth, outWidth);
    f->inWidth = inWidth;
    f->inHeight = inHeight;
    f->outWidth = outWidth;
    f->outHeight = outHeight;
    f->nextIn = 0;
    f->kernels = kernels;
    // A span's inner part: fewer than inWidth / outWidth + 2 columns, each
    // the sum of bytes of total weight inHeight.
    const std::uint64_t largest =
        255 * (std::uint64_t(inWidth) / std::uint64_t(outWidth) + 2) * std::uint64_t(inHeight);
    f->reduce = largest < (std::uint64_t{1} << 32) ? kernels->reduce : kPlainBandKernels.reduce;
    const std::int32_t stride = (inWidth + 63) / 64 * 64;
    f->sums.assign(9 * static_cast<std::size_t>(stride), 0);
    DownSums* sets[3] = {&f->down, &f->top, &f->bottom};
    for (int s = 0; s < 3; ++s) {
        sets[s]->stride = stride;
        for (int k = 0; k < 3; ++k) {
            sets[s]->planes[k] = f->sums.data() + static_cast<std::size_t>(3 * s + k) * stride;
        }
    }
    f->hasTop = false;
    f->topWeight = 0;
    f->rowsDown = 0;
    f->scratch.assign(static_cast<std::size_t>(inWidth) + 64, 0);
    f->current.assign(3 * static_cast<std::size_t>(outWidth), 0);
}

bool AddIndexRow(BandFilter* f, const byte* indices, const ColourPlanes* colours, byte* out) {
    RowPlace place{};
    const DownSums* to = BeforeRow(f, &place);
    f->kernels->addIndices(to, indices, f->inWidth, colours);
    return AfterRow(f, place, out);
}

bool AddPlaneRow(BandFilter* f, const byte* const planes[3], std::int32_t stored, byte* out) {
    RowPlace place{};
    const DownSums* to = BeforeRow(f, &place);
    const std::int32_t n = std::min(stored, f->inWidth);
    for (int k = 0; k < 3; ++k) {
        f->kernels->addBytes(to->planes[k], planes[k], n);
    }
    return AfterRow(f, place, out);
}

} // namespace pixel_rows
