#include "convert/planes.h"

bool GetPlanes(const TPCX* pcx, TPlanes* planes) {
    const std::int32_t width = PCXWidth(pcx);
    const std::int32_t height = PCXHeight(pcx);
    const std::int32_t bytesPerLine = pcx->header.BytesPerLine;
    const std::int32_t count = pcx->header.NPlanes;
    if (pcx->pbits == nullptr || width <= 0 || height <= 0 || bytesPerLine <= 0 || count <= 0) {
        return false;
    }
    // The reader's buffer holds PCXBufferSize bytes, a size that wraps at
    // 32 bits; only a size that did not wrap covers every line.
    const std::int64_t size = std::int64_t{bytesPerLine} * count * height;
    if (size != PCXBufferSize(&pcx->header)) {
        return false;
    }
    *planes = TPlanes{pcx->pbits, width, height, bytesPerLine, count};
    return true;
}
