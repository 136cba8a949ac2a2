// The reader's fast form. The stream is read in 64 KiB blocks, and the
// image data is decoded a span at a time: a stretch of literal bytes is
// copied eight at a time, a run is filled with 8-byte stores. What it gives
// is, on every input, what the unit-by-unit reader gives: the same pixels,
// the same palette, null in the same cases. Only the stream is left further
// on, as the block was read ahead; the palette is taken from the block
// first and from the stream after it, so no seek is needed and a pipe
// works as well as a file.
#include "pcx/picture.h"

#include <bit>
#include <cstring>

namespace {

// Large enough that the reads cost nothing beside the decoding, small
// enough to stay in the core's cache while it is decoded.
constexpr std::size_t kBlockSize = 64 * 1024;

// The span loop reads one 8-byte word where it stands and, after up to
// seven literals, a run's two bytes: never more than 9 bytes ahead.
constexpr std::ptrdiff_t kReadAhead = 16;
// It writes the whole word of literals, then fills a run in 8-byte
// stores, up to 64 bytes for counts above 8: never more than 7 + 64 bytes
// past the point decoded to. Those bytes lie inside the buffer and are
// written over as decoding goes on.
constexpr std::ptrdiff_t kWriteAhead = 72;

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr int kPaletteBytes = 256 * 3;

struct TBlock {
    std::FILE* fp;
    std::size_t pos; // next unread byte
    std::size_t end; // bytes held
    byte bytes[kBlockSize];
};

// Moves the bytes not yet read to the front and fills the rest from the
// stream, unless the stream has reached its end.
void Refill(TBlock* b) {
    std::size_t kept = b->end - b->pos;
    std::memmove(b->bytes, b->bytes + b->pos, kept);
    b->pos = 0;
    b->end = kept;
    if (!std::feof(b->fp)) {
        b->end += std::fread(b->bytes + kept, 1, kBlockSize - kept, b->fp);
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

std::uint64_t Load64(const byte* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store64(byte* p, std::uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Bit 7 of each byte of `word` set where that byte has both top bits set,
// that is, where a run byte stands.
std::uint64_t RunBytes(std::uint64_t word) {
    return word & (word << 1) & (kEveryByte * 0x80);
}

// How many bytes of the word come before the first marked one.
int BytesBeforeFirst(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(marks) >> 3;
    } else {
        return std::countl_zero(marks) >> 3;
    }
}

// Decodes whole units from the block into pbits from `l` on, for as long
// as the block holds kReadAhead bytes and the buffer has kWriteAhead bytes
// of room; the caller makes sure both hold on entry. Each turn copies the
// literals up to the next run byte (up to eight) and then, if there is one,
// fills that run. Returns how far the buffer is decoded.
std::int32_t DecodeSpans(TBlock* b, phbyte pbits, std::int32_t l, std::int32_t lsize) {
    const byte* src = b->bytes + b->pos;
    const byte* const srcLast = b->bytes + b->end - kReadAhead;
    byte* dst = pbits + l;
    byte* const dstLast = pbits + (lsize - kWriteAhead);
    while (src <= srcLast && dst <= dstLast) {
        std::uint64_t word = Load64(src);
        Store64(dst, word);
        std::uint64_t runs = RunBytes(word);
        if (runs == 0) {
            src += 8;
            dst += 8;
            continue;
        }
        int literals = BytesBeforeFirst(runs);
        src += literals;
        dst += literals;
        int count = src[0] & 0x3F;
        std::uint64_t fill = src[1] * kEveryByte;
        src += 2;
        Store64(dst, fill);
        if (count > 8) {
            for (int i = 8; i < 64; i += 8) {
                Store64(dst + i, fill);
            }
        }
        dst += count;
    }
    b->pos = static_cast<std::size_t>(src - b->bytes);
    return static_cast<std::int32_t>(dst - pbits);
}

// Decodes until `lsize` bytes are there; false if the data ends early. A
// run that would pass the end of the buffer is cut there.
bool DecodeImageData(TBlock* b, phbyte pbits, std::int32_t lsize) {
    std::int32_t l = 0;
    while (l < lsize) {
        if (static_cast<std::ptrdiff_t>(b->end - b->pos) < kReadAhead) {
            Refill(b);
        }
        if (static_cast<std::ptrdiff_t>(b->end - b->pos) >= kReadAhead &&
            lsize - l >= kWriteAhead) {
            l = DecodeSpans(b, pbits, l, lsize);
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

// The byte after the last unit, and if it is the marker, up to 256 whole
// entries: first from what the block holds, then from the stream.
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

} // namespace

TPCX* DecodePCXFile(std::FILE* fp) {
    TPCX* pcx = NewPicture(fp);
    if (pcx == nullptr) {
        return nullptr;
    }
    TBlock block;
    block.fp = fp;
    block.pos = 0;
    block.end = 0;
    if (!DecodeImageData(&block, pcx->pbits, PCXBufferSize(&pcx->header))) {
        FreePCX(pcx);
        return nullptr;
    }
    ReadPalette(&pcx->pal, &block);
    return pcx;
}
