#include "pcx/pcx.h"

#include "platform/pc.h"

namespace {

// A picture without an appended palette (16-colour and true-colour files,
// or a 256-colour file whose palette was lost) is given a grey ramp, entry i
// being (i, i, i), so that its pixels are still seen as shades instead of
// an all-black screen.
void SetGreyRamp(TPalette* pal) {
    pal->count = 256;
    for (int i = 0; i < 256; ++i) {
        byte v = static_cast<byte>(i);
        pal->entries[i] = TColor{v, v, v};
    }
}

// The 256-colour palette follows the image data behind a marker byte of 12:
// up to 256 entries of red, green and blue. A short palette keeps the
// entries that are complete.
void ReadPalette(TPalette* pal, std::FILE* fp) {
    if (std::getc(fp) != 12) {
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
// end of the buffer is cut at the end; false if the data ends early.
bool DecodeImageData(phbyte pbits, std::int32_t lsize, std::FILE* fp) {
    std::int32_t l = 0;
    while (l < lsize) {
        std::int16_t chr = 0;
        std::int16_t cnt = 0;
        if (!encget(&chr, &cnt, fp)) {
            return false;
        }
        std::int32_t room = lsize - l;
        std::int32_t n = cnt < room ? cnt : room;
        for (std::int32_t i = 0; i < n; ++i) {
            pbits[l + i] = static_cast<byte>(chr);
        }
        l += cnt;
    }
    return true;
}

} // namespace

TPCX* DecodePCXFile(std::FILE* fp) {
    auto* pcx = static_cast<TPCX*>(pc::farmalloc(sizeof(TPCX)));
    if (pcx == nullptr) {
        return nullptr;
    }
    pcx->pbits = nullptr;
    if (!GetPCXHeader(&pcx->header, fp)) {
        FreePCX(pcx);
        return nullptr;
    }
    std::int32_t lsize = PCXBufferSize(&pcx->header);
    pcx->pbits = static_cast<phbyte>(pc::farmalloc(lsize));
    if (pcx->pbits == nullptr || !DecodeImageData(pcx->pbits, lsize, fp)) {
        FreePCX(pcx);
        return nullptr;
    }
    ReadPalette(&pcx->pal, fp);
    return pcx;
}

TPCX* LoadPCX(const char* filename) {
    std::FILE* fp = std::fopen(filename, "rb");
    if (fp == nullptr) {
        return nullptr;
    }
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}

void FreePCX(TPCX* pcx) {
    if (pcx == nullptr) {
        return;
    }
    if (pcx->pbits != nullptr) {
        pc::farfree(pcx->pbits);
    }
    pc::farfree(pcx);
}
