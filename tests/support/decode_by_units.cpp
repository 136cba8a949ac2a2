// The reader as the format describes it: one unit at a time through
// encget and the stream's own buffer, one byte written at a time. The
// measure every reader is held to.
#include "support/decode_by_units.h"

#include "pcx/picture.h"
#include "pcx/read_failure.h"

#include <cstring>

namespace {

// Up to 256 entries of red, green and blue after the marker. A short
// palette keeps the entries that are complete. Without the marker, the
// bytes after the image data are the palette when there are exactly 768
// of them to the end of the file; otherwise the grey ramp.
void ReadPalette(TPalette* pal, std::FILE* fp) {
    const int first = std::getc(fp);
    if (first == EOF) {
        SetGreyRamp(pal);
        return;
    }
    if (first != kPaletteMarker) {
        byte bytes[769];
        bytes[0] = static_cast<byte>(first);
        const std::size_t got = 1 + std::fread(bytes + 1, 1, sizeof bytes - 1, fp);
        SetGreyRamp(pal);
        if (got == 768) {
            std::memcpy(pal->entries, bytes, 768);
        }
        return;
    }
    pal->count = 0;
    while (!std::feof(fp) && pal->count < 256) {
        if (std::fread(&pal->entries[pal->count], 3, 1, fp) != 1) {
            break;
        }
        ++pal->count;
    }
}

// Decodes units until `lsize` bytes are there. A run that would pass the
// end of the buffer is cut at the end. Returns how many bytes are there:
// fewer than lsize if the data ends early. Encoding 0 (`plain`) stores the
// bytes as they are, each a unit of one.
std::int32_t DecodeImageData(phbyte pbits, std::int32_t lsize, bool plain, std::FILE* fp) {
    std::int32_t l = 0;
    while (plain && l < lsize) {
        const int c = std::getc(fp);
        if (c == EOF) {
            return l;
        }
        pbits[l++] = static_cast<byte>(c);
    }
    while (l < lsize) {
        std::int16_t chr = 0;
        std::int16_t cnt = 0;
        if (!encget(&chr, &cnt, fp)) {
            return l;
        }
        std::int32_t room = lsize - l;
        std::int32_t n = cnt < room ? cnt : room;
        for (std::int32_t i = 0; i < n; ++i) {
            pbits[l + i] = static_cast<byte>(chr);
        }
        l += n;
    }
    return l;
}

} // namespace

TPCX* DecodePCXFileByUnitsKeepingWhatCame(std::FILE* fp, std::int32_t* decoded) {
    *decoded = 0;
    TPCX* pcx = NewPicture(fp);
    if (pcx == nullptr) {
        return nullptr;
    }
    *decoded =
        DecodeImageData(pcx->pbits, PCXBufferSize(&pcx->header), pcx->header.Enconding == 0, fp);
    if (*decoded < PCXBufferSize(&pcx->header)) {
        TPCXFailure failure;
        PCXFailDataEnded(&failure, &pcx->header, *decoded);
        SetLastPCXFailure(&failure);
        return pcx;
    }
    ReadPalette(&pcx->pal, fp);
    return pcx;
}

TPCX* DecodePCXFileByUnits(std::FILE* fp) {
    std::int32_t decoded = 0;
    TPCX* pcx = DecodePCXFileByUnitsKeepingWhatCame(fp, &decoded);
    if (pcx != nullptr && decoded < PCXBufferSize(&pcx->header)) {
        FreePCX(pcx);
        return nullptr;
    }
    return pcx;
}
