// The reader's fast form on one thread. The stream is read in 64 KiB
// blocks, and the image data is decoded 64 bytes at a time: the run bytes of a chunk are
// found together, the literals between them are copied in 8- and 16-byte
// moves and each run is filled with 16-byte stores. What it gives is, on every
// input, what the unit-by-unit reader gives: the same pixels, the same
// palette, null in the same cases. Only the stream is left further on, as
// the block was read ahead; the palette is taken from the block first and
// from the stream after it, so no seek is needed and a pipe works as well
// as a file.
#include "pcx/blocks.h"

#include <bit>
#include <cstring>

namespace {

// Large enough that the reads cost nothing beside the decoding, small
// enough to stay in the core's cache while it is decoded.
constexpr std::size_t kBlockSize = 64 * 1024;

// The chunk loop looks at 64 bytes, and reads up to 80 from where a chunk
// starts: a run's value just past the chunk, a 16-byte literal copy from
// near its end.
constexpr std::ptrdiff_t kReadAhead = 80;
// A chunk decodes to at most 32 runs of 63 and a literal, and each copy or
// fill may write up to 64 bytes past its own end before later ones write
// over them: so a chunk needs this much room left in the buffer.
constexpr std::ptrdiff_t kWriteAhead = 32 * 63 + 1 + 64 + 64;

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kEvenBits = 0x5555555555555555;
constexpr int kPaletteBytes = 256 * 3;

// Moves the bytes not yet read to the front and fills the rest from the
// stream, unless the stream has reached its end.
void Refill(TBlock* b) {
    std::size_t kept = b->end - b->pos;
    std::memmove(b->bytes, b->bytes + b->pos, kept);
    b->pos = 0;
    b->end = kept;
    if (!std::feof(b->fp)) {
        b->end += std::fread(b->bytes + kept, 1, b->size - kept, b->fp);
    }
}

int NextByte(TBlock* b) {
    if (b->pos == b->end) {
        Refill(b);
        if (b->pos == b->end) {
            return EOF;
        }
    }
    return b->bytes[b->pos++];
}

// Eight bytes, the first in memory in the low bits.
std::uint64_t LoadLittle64(const byte* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
    }
    return v;
}

// Bit i set where byte i of the 64 has both top bits set (C0h or above).
std::uint64_t HighBytes(const byte* p) {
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
std::uint64_t RunStarts(std::uint64_t high) {
    std::uint64_t starts = high & ~(high << 1);
    std::uint64_t evenStretches = high & ~(high + (starts & kEvenBits));
    std::uint64_t oddStretches = high & ~evenStretches;
    return (evenStretches & kEvenBits) | (oddStretches & ~kEvenBits);
}

void Copy16(byte* to, const byte* from) {
    std::memcpy(to, from, 16);
}

// Literal bytes, 16 at a time, the last copy running past the end. Most
// stretches between runs are short: one copy, and a branch that is hardly
// ever taken.
void CopyLiterals(byte* to, const byte* from, std::ptrdiff_t n) {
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
alignas(64) constexpr TFillPatterns kFill = MakeFillPatterns();

// A run: 16 bytes of the value, or 64 when the count passes 16.
void FillRun(byte* to, byte value, std::ptrdiff_t count) {
    const byte* pattern = kFill.rows[value];
    Copy16(to, pattern);
    if (count > 16) {
        Copy16(to + 16, pattern);
        Copy16(to + 32, pattern);
        Copy16(to + 48, pattern);
    }
}

// Decodes 64 bytes at a time from *src into *dst, for as long as *src is
// at most srcLast and *dst at most dstLast; the caller makes sure that
// kReadAhead bytes can be read from srcLast and kWriteAhead written from
// dstLast. In each chunk the run bytes are found all at once; the literals
// between them are copied and the runs filled. Both pointers are left
// where decoding stopped, *src on the start of a unit.
void DecodeChunks(const byte** srcAt, const byte* srcLast, byte** dstAt, byte* dstLast) {
    const byte* src = *srcAt;
    byte* dst = *dstAt;
    while (src <= srcLast && dst <= dstLast) {
        std::uint64_t runs = RunStarts(HighBytes(src));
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
            at = 64;
        }
        src += at; // 65 when the chunk ended on a run byte
    }
    *srcAt = src;
    *dstAt = dst;
}

// Decodes the block's bytes 64 at a time into pbits from `l` on; the
// caller makes sure the block holds kReadAhead bytes and the buffer has
// kWriteAhead bytes of room. Returns how far the buffer is decoded.
std::int32_t DecodeChunks(TBlock* b, phbyte pbits, std::int32_t l, std::int32_t lsize) {
    const byte* src = b->bytes + b->pos;
    byte* dst = pbits + l;
    DecodeChunks(&src, b->bytes + b->end - kReadAhead, &dst, pbits + (lsize - kWriteAhead));
    b->pos = static_cast<std::size_t>(src - b->bytes);
    return static_cast<std::int32_t>(dst - pbits);
}

// One unit at src: its count and value; src moves past it. The caller
// knows the unit is complete.
std::int32_t TakeUnit(const byte** src, byte* value) {
    const byte* p = *src;
    std::int32_t count = 1;
    if ((*p & 0xC0) == 0xC0) {
        count = *p++ & 0x3F;
    }
    *value = *p++;
    *src = p;
    return count;
}

// Over the runs that start where `runs` has its bits, the sum of each
// run's count less 2 (the run byte and its value), without a branch for
// each run: each 8 bits of the mask widened to a mask of 8 bytes, and the
// counts and the runs they pick added up in 16-bit lanes.
std::int64_t RunCountsLessTwo(const byte* src, std::uint64_t runs) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FF;
    std::uint64_t counts = 0;
    std::uint64_t ones = 0;
    for (int k = 0; k < 8; ++k) {
        std::uint64_t bits = (runs >> (8 * k)) & 0xFF;
        std::uint64_t spread = (bits * kEveryByte) & 0x8040201008040201;
        std::uint64_t picked = ((spread + 0x7F7F7F7F7F7F7F7F) >> 7) & kEveryByte;
        std::uint64_t c = LoadLittle64(src + 8 * k) & (picked * 0x3F);
        counts += (c & kLowBytes) + ((c >> 8) & kLowBytes);
        ones += picked;
    }
    auto sum = static_cast<std::int64_t>((counts * 0x0001000100010001) >> 48);
    auto number = static_cast<std::int64_t>((ones * kEveryByte) >> 56);
    return sum - 2 * number;
}

} // namespace

bool DecodeImageData(TBlock* b, phbyte pbits, std::int32_t l, std::int32_t lsize) {
    while (l < lsize) {
        if (static_cast<std::ptrdiff_t>(b->end - b->pos) < kReadAhead) {
            Refill(b);
        }
        if (static_cast<std::ptrdiff_t>(b->end - b->pos) >= kReadAhead &&
            lsize - l >= kWriteAhead) {
            l = DecodeChunks(b, pbits, l, lsize);
            continue;
        }
        // Near the end of the data or of the buffer: one unit at a time.
        int c = NextByte(b);
        if (c == EOF) {
            return false;
        }
        std::int32_t count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            c = NextByte(b);
            if (c == EOF) {
                return false;
            }
        }
        std::int32_t n = count < lsize - l ? count : lsize - l;
        std::memset(pbits + l, c, static_cast<std::size_t>(n));
        l += n;
    }
    return true;
}

void ReadPalette(TPalette* pal, TBlock* b) {
    if (NextByte(b) != kPaletteMarker) {
        SetGreyRamp(pal);
        return;
    }
    auto* entries = reinterpret_cast<byte*>(pal->entries);
    std::size_t got = b->end - b->pos;
    if (got > kPaletteBytes) {
        got = kPaletteBytes;
    }
    std::memcpy(entries, b->bytes + b->pos, got);
    b->pos += got;
    if (got < kPaletteBytes && !std::feof(b->fp)) {
        got += std::fread(entries + got, 1, kPaletteBytes - got, b->fp);
    }
    pal->count = static_cast<std::int16_t>(got / 3);
}

std::int64_t CountUnits(const byte* from, const byte* to) {
    std::int64_t length = 0;
    const byte* src = from;
    // Chunk by chunk, as the decoder finds the runs: each byte stands for
    // one pixel, less two for each run byte and its value, plus the run's
    // count.
    while (to - src >= 65) {
        std::uint64_t runs = RunStarts(HighBytes(src));
        std::ptrdiff_t taken = 64 + static_cast<std::ptrdiff_t>(runs >> 63);
        length += taken;
        if (runs != 0) {
            length += RunCountsLessTwo(src, runs);
        }
        src += taken;
    }
    byte value;
    while (src < to) {
        length += TakeUnit(&src, &value);
    }
    return length;
}

void DecodeUnits(const byte* from, const byte* to, byte* dst, std::int64_t length) {
    const byte* src = from;
    byte* const dstEnd = dst + length;
    if (to - from >= kReadAhead && length >= kWriteAhead) {
        DecodeChunks(&src, to - kReadAhead, &dst, dstEnd - kWriteAhead);
    }
    byte value;
    while (src < to && dst < dstEnd) {
        std::int64_t count = TakeUnit(&src, &value);
        if (count > dstEnd - dst) {
            count = dstEnd - dst;
        }
        std::memset(dst, value, static_cast<std::size_t>(count));
        dst += count;
    }
}

bool DecodeInBlocks(TPCX* pcx, std::FILE* fp) {
    byte bytes[kBlockSize];
    TBlock block{fp, bytes, kBlockSize, 0, 0};
    if (!DecodeImageData(&block, pcx->pbits, 0, PCXBufferSize(&pcx->header))) {
        return false;
    }
    ReadPalette(&pcx->pal, &block);
    return true;
}

TPCX* DecodePCXFileOnOneThread(std::FILE* fp) {
    TPCX* pcx = NewPicture(fp);
    if (pcx != nullptr && !DecodeInBlocks(pcx, fp)) {
        FreePCX(pcx);
        return nullptr;
    }
    return pcx;
}
