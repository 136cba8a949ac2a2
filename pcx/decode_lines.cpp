// The image data decoded a piece at a time. A run may reach past the end
// of a piece, so its rest is kept for the next one. A run that reaches
// past the end of the image data is cut there, as the whole-file readers
// cut it: its rest is never asked for, and the palette marker is looked
// for right after it.
#include "pcx/pcx_lines.h"
#include "pcx/picture.h"

#include <cstring>

namespace {

constexpr std::size_t kPaletteBytes = 256 * 3;

// True when the block holds at least one unread byte, reading the next
// block from the stream if need be.
bool HaveByte(TPCXLines* r) {
    if (r->pos < r->end) {
        return true;
    }
    r->pos = 0;
    r->end = 0;
    if (!std::feof(r->fp) && !std::ferror(r->fp)) {
        r->end = std::fread(r->block, 1, kPCXLinesBlock, r->fp);
    }
    return r->end > 0;
}

// Literal bytes from the block, up to `n` of them: the stretch that ends
// at the next run byte. Returns how many.
std::size_t Literals(TPCXLines* r, phbyte to, std::size_t n) {
    const byte* from = r->block + r->pos;
    std::size_t limit = r->end - r->pos;
    if (limit > n) {
        limit = n;
    }
    std::size_t i = 0;
    while (i < limit && (from[i] & 0xC0) != 0xC0) {
        ++i;
    }
    if (to != nullptr) {
        std::memcpy(to, from, i);
    }
    r->pos += i;
    return i;
}

} // namespace

bool OpenPCXLines(TPCXLines* r, std::FILE* fp) {
    r->fp = fp;
    r->given = 0;
    r->runLeft = 0;
    r->runValue = 0;
    r->pos = 0;
    r->end = 0;
    PCXReadSucceeded(&r->failure);
    const std::int32_t got = ReadPCXHeader(&r->header, fp);
    if (got != static_cast<std::int32_t>(sizeof r->header)) {
        PCXFailHeaderShort(&r->failure, &r->header, got);
        return false;
    }
    r->lsize = PCXBufferSize(&r->header);
    if (r->lsize <= 0) {
        PCXFailOnHeader(&r->failure, kPCXNoSize, &r->header);
        return false;
    }
    return true;
}

bool ReadPCXBytes(TPCXLines* r, phbyte to, std::int32_t n) {
    if (n > r->lsize - r->given) {
        n = r->lsize - r->given;
    }
    auto left = static_cast<std::size_t>(n > 0 ? n : 0);
    const std::int32_t from = r->given;
    r->given += n > 0 ? n : 0;
    while (left > 0) {
        if (r->runLeft > 0) {
            std::size_t k = static_cast<std::size_t>(r->runLeft) < left
                                ? static_cast<std::size_t>(r->runLeft)
                                : left;
            if (to != nullptr) {
                std::memset(to, r->runValue, k);
                to += k;
            }
            r->runLeft -= static_cast<std::int32_t>(k);
            left -= k;
            continue;
        }
        if (!HaveByte(r)) {
            PCXFailDataEnded(&r->failure, &r->header, from + (n - static_cast<std::int32_t>(left)));
            return false;
        }
        std::size_t k = Literals(r, to, left);
        if (k > 0) {
            if (to != nullptr) {
                to += k;
            }
            left -= k;
            continue;
        }
        const int count = r->block[r->pos++] & 0x3F;
        if (!HaveByte(r)) {
            PCXFailDataEnded(&r->failure, &r->header, from + (n - static_cast<std::int32_t>(left)));
            return false;
        }
        r->runValue = r->block[r->pos++];
        r->runLeft = count;
    }
    return true;
}

void ReadPCXLinesPalette(TPCXLines* r, TPalette* pal) {
    if (!HaveByte(r) || r->block[r->pos] != kPaletteMarker) {
        SetGreyRamp(pal);
        return;
    }
    ++r->pos;
    auto* entries = reinterpret_cast<byte*>(pal->entries);
    std::size_t got = 0;
    while (got < kPaletteBytes && HaveByte(r)) {
        std::size_t k = r->end - r->pos;
        if (k > kPaletteBytes - got) {
            k = kPaletteBytes - got;
        }
        std::memcpy(entries + got, r->block + r->pos, k);
        r->pos += k;
        got += k;
    }
    pal->count = static_cast<std::int16_t>(got / 3);
}
