// The image data decoded a piece at a time by the decoder, which keeps
// its place between pieces: a run may reach past the end of a piece, and
// its rest is handed out with the next one. A run that reaches past the
// end of the image data is cut there, as the whole-file readers cut it.
#include "pcx/pcx_image_bytes.h"

#include "pcx/page_reader.h"

bool OpenPCXImageBytes(TPCXImageBytes* r, std::FILE* fp) {
    r->fp = fp;
    r->given = 0;
    r->source = PCXStreamSource(fp, r->block, kBlockSize, 0);
    const bool ok = OpenPCXPage(&r->decoder, &r->source, &r->header, -1);
    r->lsize = ok ? r->decoder.lsize : 0;
    return ok;
}

bool ReadPCXBytes(TPCXImageBytes* r, phbyte to, std::int32_t n) {
    if (n > r->lsize - r->given) {
        n = r->lsize - r->given;
    }
    const auto left = static_cast<std::size_t>(n > 0 ? n : 0);
    r->given += n > 0 ? n : 0;
    TPCXDecoder* d = &r->decoder;
    const std::size_t got =
        to != nullptr
            ? DecodePCXFrom(d, &r->source, to, left, left)
            : static_cast<std::size_t>(SkipPCXFrom(d, &r->source, static_cast<std::int64_t>(left)));
    if (got < left) {
        PCXPageDataEnded(d, d->decoded);
        return false;
    }
    return true;
}

void ReadPCXImageBytesPalette(TPCXImageBytes* r, TPalette* pal) {
    EndPCXPage(&r->decoder, &r->source, pal);
}
