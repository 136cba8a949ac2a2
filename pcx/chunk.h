// One 64-byte chunk of image data decoded with plain integer code: the
// run bytes of the chunk are found together, the literals between them are
// copied in 16-byte moves and each run is filled with 16-byte stores. Used
// by every form of the chunk loop, the wide-vector ones included, for the
// chunks they leave to it. Inside the reader only.
#pragma once

#include "pcx/picture.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pcx_chunk {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kEvenBits = 0x5555555555555555;

// Eight bytes, the first in memory in the low bits.
inline std::uint64_t LoadLittle64(const byte* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Bit i set where byte i of the 64 has both top bits set (C0h or above).
inline std::uint64_t HighBytes(const byte* p) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t w = LoadLittle64(p + 8 * k);
        std::uint64_t marks = (w & (w << 1) & (kEveryByte * 0x80)) >> 7;
        // Gathers the low bit of each byte into the top byte, byte j to bit j.
        mask |= ((marks * 0x0102040810204080) >> 56) << (8 * k);
    }
    return mask;
}

// Of the bytes C0h and above, those that start a run: a run byte's value
// may itself be C0h or above, so in each stretch of such bytes the run
// bytes are the first, the third, the fifth... A stretch starting at an
// even position has them at even positions, one starting at an odd
// position at odd ones. Adding each even start to the mask carries through
// its stretch and clears it, which picks those stretches out.
inline std::uint64_t RunStarts(std::uint64_t high) {
    std::uint64_t starts = high & ~(high << 1);
    std::uint64_t evenStretches = high & ~(high + (starts & kEvenBits));
    std::uint64_t oddStretches = high & ~evenStretches;
    return (evenStretches & kEvenBits) | (oddStretches & ~kEvenBits);
}

// How many bytes of the chunk its units take: 64, or 65 when a run byte
// is the chunk's last byte and its value the next one.
inline std::ptrdiff_t ChunkBytes(std::uint64_t runs) {
    return 64 + static_cast<std::ptrdiff_t>(runs >> 63);
}

inline void Copy16(byte* to, const byte* from) {
    std::memcpy(to, from, 16);
}

// Literal bytes, 16 at a time, the last copy running past the end. Most
// stretches between runs are short: one copy, and a branch that is hardly
// ever taken.
inline void CopyLiterals(byte* to, const byte* from, std::ptrdiff_t n) {
    Copy16(to, from);
    if (n > 16) [[unlikely]] {
        for (std::ptrdiff_t i = 16; i < n; i += 16) {
            Copy16(to + i, from + i);
        }
    }
}

// Sixteen copies of every byte value, for filling runs with one load.
struct TFillPatterns {
    byte rows[256][16];
};
constexpr TFillPatterns MakeFillPatterns() {
    TFillPatterns p{};
    for (int v = 0; v < 256; ++v) {
        for (int i = 0; i < 16; ++i) {
            p.rows[v][i] = static_cast<byte>(v);
        }
    }
    return p;
}
alignas(64) inline constexpr TFillPatterns kFill = MakeFillPatterns();

// A run: 16 bytes of the value, or 64 when the count passes 16.
inline void FillRun(byte* to, byte value, std::ptrdiff_t count) {
    const byte* pattern = kFill.rows[value];
    Copy16(to, pattern);
    if (count > 16) {
        Copy16(to + 16, pattern);
        Copy16(to + 32, pattern);
        Copy16(to + 48, pattern);
    }
}

// Decodes the chunk at src, whose run bytes are where `runs` has its bits,
// into dst; returns the end of what it decoded. Reads up to 80 bytes from
// src, and may write up to 64 bytes past what it decodes.
inline byte* DecodeChunk(const byte* src, std::uint64_t runs, byte* dst) {
    std::ptrdiff_t at = 0; // first byte of the chunk not yet decoded
    while (runs != 0) {
        auto i = static_cast<std::ptrdiff_t>(std::countr_zero(runs));
        runs &= runs - 1;
        CopyLiterals(dst, src + at, i - at);
        dst += i - at;
        std::ptrdiff_t count = src[i] & 0x3F;
        FillRun(dst, src[i + 1], count);
        dst += count;
        at = i + 2;
    }
    if (at < 64) {
        CopyLiterals(dst, src + at, 64 - at);
        dst += 64 - at;
    }
    return dst;
}

} // namespace pcx_chunk
