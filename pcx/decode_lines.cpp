// The image data decoded a piece at a time by the decoder, which keeps
// its place between pieces: a run may reach past the end of a piece, and
// its rest is handed out with the next one. A run that reaches past the
// end of the image data is cut there, as the whole-file readers cut it.
#include "pcx/blocks.h"
#include "pcx/pcx_lines.h"

#include <cstring>

namespace {

// Keeps at least a chunk's worth of bytes in the block while the stream
// has more, so that the chunk loops can run; false when the block is
// empty and the stream has ended.
bool HaveBytes(TPCXLines* r) {
    if (r->end - r->pos < static_cast<std::size_t>(kReadAhead + 64)) {
        const std::size_t kept = r->end - r->pos;
        std::memmove(r->block, r->block + r->pos, kept);
        r->pos = 0;
        r->end = kept;
        if (!std::feof(r->fp) && !std::ferror(r->fp)) {
            r->end += std::fread(r->block + kept, 1, kPCXLinesBlock - kept, r->fp);
        }
    }
    return r->end > r->pos;
}

} // namespace

bool OpenPCXLines(TPCXLines* r, std::FILE* fp) {
    r->fp = fp;
    r->given = 0;
    r->pos = 0;
    r->end = 0;
    const std::int32_t got = ReadPCXHeader(&r->header, fp);
    if (got != static_cast<std::int32_t>(sizeof r->header)) {
        PCXFailHeaderShort(&r->decoder.failure, &r->header, got);
        return false;
    }
    r->lsize = PCXBufferSize(&r->header);
    StartPCXDecoderAt(&r->decoder, &r->header, 0, -1);
    const TPCXReason fault = PCXHeaderFault(&r->header);
    if (fault != kPCXReadOK) {
        PCXFailOnHeader(&r->decoder.failure, fault, &r->header);
        return false;
    }
    return true;
}

bool ReadPCXBytes(TPCXLines* r, phbyte to, std::int32_t n) {
    if (n > r->lsize - r->given) {
        n = r->lsize - r->given;
    }
    auto left = static_cast<std::size_t>(n > 0 ? n : 0);
    r->given += n > 0 ? n : 0;
    TPCXDecoder* d = &r->decoder;
    while (left > 0) {
        if (d->runLeft == 0 && !HaveBytes(r)) {
            PCXFailDataEnded(&d->failure, &r->header, d->decoded);
            return false;
        }
        TPCXInput in{r->block + r->pos, r->block + r->end};
        std::size_t k = 0;
        if (to != nullptr) {
            k = DecodePCXData(d, &in, to, left, left);
            to += k;
        } else {
            k = static_cast<std::size_t>(SkipPCXData(d, &in, static_cast<std::int64_t>(left)));
        }
        r->pos = static_cast<std::size_t>(in.at - r->block);
        left -= k;
    }
    return true;
}

void ReadPCXLinesPalette(TPCXLines* r, TPalette* pal) {
    TPCXDecoder* d = &r->decoder;
    while (PCXDecoderWantsPalette(d) && HaveBytes(r)) {
        TPCXInput in{r->block + r->pos, r->block + r->end};
        TakePCXPalette(d, &in);
        r->pos = static_cast<std::size_t>(in.at - r->block);
    }
    EndPCXDecoderPalette(d, pal);
}
