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
    const auto whole = static_cast<std::uint64_t>(f->outWidth);
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t* plane = f->down.planes[k];
        for (std::size_t i = 0; i < f->columns.size(); ++i) {
            const ColumnSpan& c = f->columns[i];
            std::uint64_t s = std::uint64_t{plane[c.first]} * c.firstWeight;
            if (c.last != c.first) {
                std::uint32_t inner = 0;
                for (std::int32_t x = c.first + 1; x < c.last; ++x) {
                    inner += plane[x];
                }
                s += inner * whole + std::uint64_t{plane[c.last]} * c.lastWeight;
            }
            f->current[3 * i + static_cast<std::size_t>(k)] += s * here;
            f->following[3 * i + static_cast<std::size_t>(k)] += s * after;
        }
    }
    ClearDown(f);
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
    for (std::size_t i = 0; i < f->current.size(); ++i) {
        out[i] = static_cast<byte>((f->current[i] + area / 2) / area);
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
