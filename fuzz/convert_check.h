// The conversion to 8 bits in one plane on one record, with one of its
// allocations made to fail: either the record is left exactly as it was,
// or it now holds width x height indices, each with an entry in its
// palette; nothing may be kept after it. Shared by the conversion's fuzz
// targets.
#pragma once

#include "fuzz_record.h"

#include "convert/convert.h"
#include "emulated_pc/memory.h"

#include <cstdint>
#include <cstring>

namespace fuzz {

inline void CheckConverted(const char* target, const TPCX* pcx) {
    const TPCXHeader& h = pcx->header;
    const std::int32_t pixels = std::int32_t{PCXWidth(pcx)} * PCXHeight(pcx);
    if (h.BitsPerPixel != 8 || h.NPlanes != 1 || h.BytesPerLine != PCXWidth(pcx) ||
        PCXBufferSize(&h) != pixels || pcx->pal.count <= 0 || pcx->pal.count > 256) {
        Fail(target, "a converted record is not width x height bytes with a palette");
    }
    for (std::int32_t i = 0; i < pixels; ++i) {
        if (pcx->pbits[i] >= pcx->pal.count) {
            Fail(target, "a converted pixel has no entry in the palette");
        }
    }
}

// Converts and checks `pcx`, then releases it.
inline void ConvertAndCheck(const char* target, TPCX* pcx, TQuantize quantize, int failAllocation) {
    const TPCXHeader header = pcx->header;
    const TPalette pal = pcx->pal;
    const phbyte pbits = pcx->pbits;
    platform::FailAllocation(failAllocation);
    const bool converted = ConvertPCXQuantized(pcx, quantize);
    platform::FailAllocation(-1);
    if (pcx->pbits == pbits) {
        if (std::memcmp(&header, &pcx->header, sizeof header) != 0 ||
            std::memcmp(&pal, &pcx->pal, sizeof pal) != 0) {
            Fail(target, "the conversion changed a record it kept");
        }
        if (converted && (header.BitsPerPixel != 8 || header.NPlanes != 1)) {
            Fail(target, "the conversion kept a record that is not 8 bits in one plane");
        }
    } else if (!converted) {
        Fail(target, "a failed conversion replaced the pixels");
    } else {
        CheckConverted(target, pcx);
    }
    FreePCX(pcx);
    if (platform::BlocksInUse() != 0) {
        Fail(target, "a block was not released");
    }
}

} // namespace fuzz
