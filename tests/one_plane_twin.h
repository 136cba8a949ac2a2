// A 24-bit picture of three planes (red, green, blue lines) written again
// as some libraries write 24-bit pictures: one plane, each pixel three
// bytes blue, green, red (BitsPerPixel 24, NPlanes 1), lines padded to an
// even length. The same picture, which every reader must show alike.
#pragma once

#include "pcx_bytes.h"

#include "pcx/pcx.h"

#include <cstring>

namespace testing_pcx {

inline Bytes OnePlaneTwin(const Bytes& threePlanes) {
    TPCX* pcx = Decode(threePlanes);
    if (pcx == nullptr) {
        return {};
    }
    const int width = PCXWidth(pcx);
    const int height = PCXHeight(pcx);
    const int planeLine = pcx->header.BytesPerLine;
    const int stride = planeLine * pcx->header.NPlanes;
    const int line = (3 * width + 1) / 2 * 2;
    Bytes pixels(static_cast<std::size_t>(line) * height, 0);
    for (int y = 0; y < height; ++y) {
        const byte* from = pcx->pbits + static_cast<std::ptrdiff_t>(y) * stride;
        byte* to = pixels.data() + static_cast<std::ptrdiff_t>(y) * line;
        for (int x = 0; x < width; ++x) {
            to[3 * x] = from[2 * planeLine + x];
            to[3 * x + 1] = from[planeLine + x];
            to[3 * x + 2] = from[x];
        }
    }
    Bytes header(threePlanes.begin(), threePlanes.begin() + 128);
    header[3] = 24;
    header[65] = 1;
    Put16(header, 66, static_cast<std::int16_t>(line));
    FreePCX(pcx);
    return Concat({header, Encode(pixels)});
}

} // namespace testing_pcx
