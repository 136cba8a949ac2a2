#include "pcx/picture.h"

#include "pcx/page_reader.h"
#include "pcx/pcx_memory.h"
#include "pcx/read_failure.h"

TPCX* NewPicture(std::FILE* fp) {
    // The header alone from the stream: the image data is read after it
    // in blocks of the reader's own.
    TPCXSource stream = PCXStreamSource(fp, nullptr, 0, 0);
    TPCXHeader header;
    TPCXDecoder page;
    if (!OpenPCXPage(&page, &stream, &header, -1)) {
        SetLastPCXFailure(&page.failure);
        return nullptr;
    }
    auto* pcx = static_cast<TPCX*>(PCXAllocate(sizeof(TPCX)));
    if (pcx == nullptr) {
        SetLastPCXReason(kPCXNoMemory, &header);
        return nullptr;
    }
    pcx->header = header;
    pcx->pbits = static_cast<phbyte>(PCXAllocate(page.lsize));
    if (pcx->pbits == nullptr) {
        SetLastPCXReason(kPCXNoMemory, &header);
        FreePCX(pcx);
        return nullptr;
    }
    TPCXFailure failure;
    PCXReadSucceeded(&failure);
    SetLastPCXFailure(&failure);
    return pcx;
}

// A picture without an appended palette (16-colour and true-colour files,
// or a 256-colour file whose palette was lost) is given a grey ramp, so
// that its pixels are still seen as shades instead of an all-black screen.
void SetGreyRamp(TPalette* pal) {
    pal->count = 256;
    for (int i = 0; i < 256; ++i) {
        byte v = static_cast<byte>(i);
        pal->entries[i] = TColor{v, v, v};
    }
}

void FreePCX(TPCX* pcx) {
    if (pcx == nullptr) {
        return;
    }
    if (pcx->pbits != nullptr) {
        PCXRelease(pcx->pbits);
    }
    PCXRelease(pcx);
}
