// The reader as the format describes it: one unit at a time through
// encget and the stream's own buffer, one byte written at a time. The
// measure every reader is held to.
#include "support/decode_by_units.h"

#include "pcx/picture.h"
#include "pcx/read_failure.h"

namespace {

// Up to 256 entries of red, green and blue after the marker. A short
// palette keeps the entries that are complete.
void ReadPalette(TPalette* pal, std::FILE* fp) {
    if (std::getc(fp) != kPaletteMarker) {
        SetGreyRamp(pal);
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
// fewer than lsize if the data ends early.
std::int32_t DecodeImageData(phbyte pbits, std::int32_t lsize, std::FILE* fp) {
    std::int32_t l = 0;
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

TPCX* DecodePCXFileByUnits(std::FILE* fp) {
    TPCX* pcx = NewPicture(fp);
    if (pcx == nullptr) {
        return nullptr;
    }
    const std::int32_t decoded = DecodeImageData(pcx->pbits, PCXBufferSize(&pcx->header), fp);
    if (decoded < PCXBufferSize(&pcx->header)) {
        TPCXFailure failure;
        PCXFailDataEnded(&failure, &pcx->header, decoded);
        SetLastPCXFailure(&failure);
        FreePCX(pcx);
        return nullptr;
    }
    ReadPalette(&pcx->pal, fp);
    return pcx;
}
