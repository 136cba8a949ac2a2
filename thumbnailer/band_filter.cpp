#include "thumbnailer/band_filter.h"

#include <algorithm>

namespace thumbnailer {

namespace {

// 16-bit sums hold this many rows of bytes of up to 255.
constexpr std::int32_t kRowsDownAtMost = 257;

void ClearDown(BandFilter* f) {
    std::fill(f->sums.begin(), f->sums.end(), std::uint16_t{0});
    f->rowsDown = 0;
}

// The sums down reduced across, as SumAcross reduces one row, and added
// to the output row being summed with weight `here` and to the next one
// with weight `after`; the sums down are cleared.
void ReduceAcross(BandFilter* f, std::uint64_t here, std::uint64_t after) {
    const auto count = static_cast<std::int32_t>(f->columns.size());
    for (int k = 0; k < 3; ++k) {
        f->kernels->reduce(f->down.planes[k], f->inWidth, f->columns.data(), count,
                           static_cast<std::uint32_t>(f->outWidth), f->scratch.data(),
                           f->across.data() + k);
    }
    for (std::size_t i = 0; i < f->across.size(); ++i) {
        f->current[i] += f->across[i] * here;
        f->following[i] += f->across[i] * after;
    }
    ClearDown(f);
}

// (c + area / 2) / area for a mean of bytes: the quotient estimated in
// floating point and put right, as a division costs more than all that.
byte RoundedMean(std::uint64_t sum, std::uint64_t area, double inverse) {
    const std::uint64_t n = sum + area / 2;
    auto q = static_cast<std::uint64_t>(static_cast<double>(n) * inverse);
    while (q * area > n) {
        --q;
    }
    while ((q + 1) * area <= n) {
        ++q;
    }
    return static_cast<byte>(q);
}

// Before a row is added down: true when it is one an output row's edge
// cuts through, whose weights are then `here` and `after`; the rows added
// down before it are reduced first then, as they are when the sums would
// grow too large.
bool BeforeRow(BandFilter* f, std::uint64_t* here, std::uint64_t* after, bool* last) {
    const std::int64_t top = std::int64_t{f->nextIn} * f->outHeight;
    const std::int64_t bottom = top + f->outHeight;
    const std::int64_t boundary = (top / f->inHeight + 1) * f->inHeight;
    *here = static_cast<std::uint64_t>(std::min(bottom, boundary) - top);
    *after = static_cast<std::uint64_t>(bottom - top) - *here;
    *last = bottom >= boundary;
    ++f->nextIn;
    const bool cut = *after != 0;
    if (f->rowsDown > 0 && (cut || f->rowsDown == kRowsDownAtMost)) {
        ReduceAcross(f, static_cast<std::uint64_t>(f->outHeight), 0);
    }
    return cut;
}

// After the row is added down: reduces a cut row at once, and the rows of
// a finished output row, which then goes to `out`.
bool AfterRow(BandFilter* f, bool cut, std::uint64_t here, std::uint64_t after, bool last,
              byte* out) {
    ++f->rowsDown;
    if (cut) {
        ReduceAcross(f, here, after);
    } else if (last) {
        ReduceAcross(f, static_cast<std::uint64_t>(f->outHeight), 0);
    }
    if (!last) {
        return false;
    }
    const std::uint64_t area = std::uint64_t(f->inWidth) * std::uint64_t(f->inHeight);
    const double inverse = 1.0 / static_cast<double>(area);
    for (std::size_t i = 0; i < f->current.size(); ++i) {
        out[i] = RoundedMean(f->current[i], area, inverse);
    }
    f->current.swap(f->following);
    std::fill(f->following.begin(), f->following.end(), 0);
    return true;
}

} // namespace

void StartBandFilter(BandFilter* f, std::int32_t inWidth, std::int32_t inHeight,
                     std::int32_t outWidth, std::int32_t outHeight, const BandKernels* kernels) {
    // The column spans are BoxFilter's.
    BoxFilter box;
    StartBoxFilter(&box, inWidth, inHeight, outWidth, outHeight);
    f->columns = std::move(box.columns);
    f->inWidth = inWidth;
    f->inHeight = inHeight;
    f->outWidth = outWidth;
    f->outHeight = outHeight;
    f->nextIn = 0;
    f->kernels = kernels;
    const std::int32_t stride = (inWidth + 63) / 64 * 64;
    f->sums.assign(3 * static_cast<std::size_t>(stride), 0);
    f->down.stride = stride;
    for (int k = 0; k < 3; ++k) {
        f->down.planes[k] = f->sums.data() + static_cast<std::size_t>(k) * stride;
    }
    f->rowsDown = 0;
    f->scratch.assign(static_cast<std::size_t>(inWidth) + 64, 0);
    f->across.assign(3 * static_cast<std::size_t>(outWidth), 0);
    f->current.assign(3 * static_cast<std::size_t>(outWidth), 0);
    f->following.assign(3 * static_cast<std::size_t>(outWidth), 0);
}

bool AddIndexRow(BandFilter* f, const byte* indices, const ColourPlanes* colours, byte* out) {
    std::uint64_t here = 0;
    std::uint64_t after = 0;
    bool last = false;
    const bool cut = BeforeRow(f, &here, &after, &last);
    f->kernels->addIndices(&f->down, indices, f->inWidth, colours);
    return AfterRow(f, cut, here, after, last, out);
}

bool AddPlaneRow(BandFilter* f, const byte* const planes[3], std::int32_t stored, byte* out) {
    std::uint64_t here = 0;
    std::uint64_t after = 0;
    bool last = false;
    const bool cut = BeforeRow(f, &here, &after, &last);
    const std::int32_t n = std::min(stored, f->inWidth);
    for (int k = 0; k < 3; ++k) {
        f->kernels->addBytes(f->down.planes[k], planes[k], n);
    }
    return AfterRow(f, cut, here, after, last, out);
}

} // namespace thumbnailer
