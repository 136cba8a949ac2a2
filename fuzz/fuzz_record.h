// Pieces the fuzz targets share: failing loudly, and a picture record made
// straight from bytes (a header and the pixel buffer as stored), for the
// targets that start after the reader.
#pragma once

#include "emulated_pc/pc.h"
#include "pcx/pcx.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// A record on the emulated PC's heap, as the reader leaves one: the first
// 128 bytes are the header, the pixel buffer of PCXBufferSize bytes is
// filled from the bytes after them (a pattern where they run out), and
// the palette has `paletteCount` entries of a ramp. Null when the header's
// buffer is not positive or larger than `mostBytes`.
inline TPCX* RecordFromBytes(const std::uint8_t* data, std::size_t size, std::int16_t paletteCount,
                             std::int32_t mostBytes) {
    constexpr std::size_t kHeaderSize = sizeof(TPCXHeader);
    if (size < kHeaderSize) {
        return nullptr;
    }
    TPCXHeader header;
    std::memcpy(&header, data, kHeaderSize);
    const std::int32_t lsize = PCXBufferSize(&header);
    if (lsize <= 0 || lsize > mostBytes) {
        return nullptr;
    }
    auto* pcx = static_cast<TPCX*>(pc::farmalloc(sizeof(TPCX)));
    auto* bits = static_cast<phbyte>(pc::farmalloc(lsize));
    if (pcx == nullptr || bits == nullptr) {
        Fail("fuzz", "no memory for a record");
    }
    pcx->header = header;
    pcx->pbits = bits;
    const std::size_t given = std::min<std::size_t>(size - kHeaderSize, lsize);
    std::memcpy(bits, data + kHeaderSize, given);
    for (std::size_t i = given; i < static_cast<std::size_t>(lsize); ++i) {
        bits[i] = static_cast<byte>(i * 13 + i / 251);
    }
    pcx->pal.count = paletteCount;
    for (int i = 0; i < 256; ++i) {
        pcx->pal.entries[i] =
            TColor{static_cast<byte>(i), static_cast<byte>(255 - i), static_cast<byte>(i * 3)};
    }
    return pcx;
}

} // namespace fuzz
