#include "convert/convert.h"

#include "convert/indexed.h"
#include "convert/kind.h"
#include "convert/planes.h"
#include "convert/quantize.h"
#include "pcx/pcx_memory.h"

#include <climits>
#include <cstring>

namespace {

// A picture of blue, green and red bytes in one plane, as the three planes
// the quantizer reads, in a block of its own for the time it takes.
bool QuantizeBGR(const TPlanes* p, TQuantize how, phbyte out, TPalette* pal) {
    const std::int64_t size = std::int64_t{3} * p->width * p->height;
    if (size > INT32_MAX) {
        return false;
    }
    auto* rgb = static_cast<phbyte>(PCXAllocate(static_cast<std::int32_t>(size)));
    if (rgb == nullptr) {
        return false;
    }
    for (std::int32_t y = 0; y < p->height; ++y) {
        SplitBGRLine(PlaneLine(p, y, 0), p->bytesPerLine, p->width,
                     rgb + std::int64_t{3} * p->width * y);
    }
    const TPlanes planes{rgb, p->width, p->height, p->width, 3};
    const bool ok = QuantizeRGB(&planes, how, out, pal);
    PCXRelease(rgb);
    return ok;
}

// Fills `out` and `pal` from the stored lines; false when memory ran short.
bool Convert(const TPCXHeader* h, TPCXKind kind, const TPlanes* p, TQuantize how, phbyte out,
             TPalette* pal) {
    switch (kind) {
    case kPacked:
        UnpackPackedPixels(p, h->BitsPerPixel, out);
        if (h->BitsPerPixel == 1) {
            MonochromeColours(pal);
        } else if (h->BitsPerPixel == 2) {
            CGAColours(h, pal);
        } else {
            HeaderColours(h, 16, pal);
        }
        return true;
    case kBitPlanes:
        UnpackBitPlanes(p, out);
        HeaderColours(h, 1 << h->NPlanes, pal);
        return true;
    case kTrueColour:
        return QuantizeRGB(p, how, out, pal);
    case kTrueColourBGR:
        return QuantizeBGR(p, how, out, pal);
    default:
        return false;
    }
}

} // namespace

bool ConvertPCX(TPCX* pcx) {
    return ConvertPCXQuantized(pcx, kQuantizeNearest);
}

bool ConvertPCXQuantized(TPCX* pcx, TQuantize how) {
    if (pcx == nullptr) {
        return false;
    }
    const TPCXKind kind = PCXKind(&pcx->header);
    if (kind == kAlreadyIndexed) {
        return true;
    }
    TPlanes planes;
    if (kind == kUnknown || !GetPlanes(pcx, &planes)) {
        return false;
    }
    auto* out = static_cast<phbyte>(PCXAllocate(planes.width * planes.height));
    if (out == nullptr) {
        return false;
    }
    // The palette is built aside so that a failure leaves the record whole.
    TPalette pal;
    std::memset(&pal, 0, sizeof pal);
    if (!Convert(&pcx->header, kind, &planes, how, out, &pal)) {
        PCXRelease(out);
        return false;
    }
    PCXRelease(pcx->pbits);
    pcx->pbits = out;
    pcx->pal = pal;
    pcx->header.BitsPerPixel = 8;
    pcx->header.NPlanes = 1;
    pcx->header.BytesPerLine = static_cast<std::int16_t>(planes.width);
    return true;
}
