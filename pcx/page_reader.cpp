/*
 * Carries one page from a byte source through the decoder, from header to image data to palette.
 * The source's `pos` and `end` bound the bytes held; each step lends that span to the decoder as a
 * TPCXInput, and the place the decoder stopped must be written back to `pos` before the next
 * refill or call. Progress lives in the decoder's stage and the reason for a failure in its
 * `failure` record, so a caller opens the page first, then decodes or skips, then ends it.
 */
#include "pcx/page_reader.h"

#include "pcx/blocks.h"
#include "pcx/picture.h"
#include "pcx/read_failure.h"

#include <algorithm>
#include <cstring>

bool OpenPCXPage(TPCXDecoder* d, TPCXSource* s, TPCXHeader* header, int chunkLoop) {
    auto* to = reinterpret_cast<byte*>(header);
    // With 40 bytes held, those 40 are copied and 88 are read; with 128 or more held, nothing is
    // left to read.
    const std::size_t held = std::min(s->end - s->pos, sizeof *header);
    if (held > 0) {
        std::memcpy(to, s->bytes + s->pos, held);
        s->pos += held;
    }
    const std::int64_t read =
        ReadPCXSource(s, to + held, static_cast<std::int64_t>(sizeof *header - held));
    HeaderFieldsToHostOrder(header);
    return StartPCXPage(d, header, static_cast<std::int32_t>(held + read), chunkLoop);
}

bool StartPCXPage(TPCXDecoder* d, const TPCXHeader* header, std::int32_t got, int chunkLoop) {
    if (got != static_cast<std::int32_t>(sizeof *header)) {
        PCXFailHeaderShort(&d->failure, header, got);
        return false;
    }
    // The decoder is started before the fault is recorded, so that starting it cannot wipe the
    // reason. A short header returns earlier, with the decoder not started.
    StartPCXDecoderAt(d, header, 0, chunkLoop);
    const TPCXReason fault = PCXHeaderFault(header);
    if (fault != kPCXReadOK) {
        PCXFailOnHeader(&d->failure, fault, header);
        return false;
    }
    return true;
}

void TakePCXHeaderFrom(TPCXDecoder* d, TPCXSource* s) {
    TPCXInput in{s->bytes + s->pos, s->bytes + s->end};
    TakePCXHeader(d, &in);
    s->pos = static_cast<std::size_t>(in.at - s->bytes);
}

bool PCXPageCanGoOn(const TPCXDecoder* d, const TPCXSource* s) {
    const TPCXInput in{s->bytes + s->pos, s->bytes + s->end};
    return PCXDecoderCanGoOn(d, &in);
}

bool PCXSizesExact(const TPCXHeader* header) {
    const TPCX record{*header, {}, nullptr};
    // Worked out in 64 bits to expose wrapping: 16384 bytes x 16 planes x 16385 lines is 2^32 +
    // 262144, which PCXBufferSize gives as 262144.
    const std::int64_t stride = std::int64_t{header->BytesPerLine} * header->NPlanes;
    const std::int64_t height = PCXHeight(&record);
    return PCXWidth(&record) > 0 && height > 0 && stride > 0 &&
           stride * height == PCXBufferSize(header);
}

namespace {

// Keeps a chunk's worth of bytes at hand while the file has more, so that
// the chunk loops can run; whether the decoder can go on, with bytes or
// with the rest of a run.
bool CanGoOn(TPCXDecoder* d, TPCXSource* s, TPCXInput* in) {
    // At the end of the file fewer bytes stay at hand, and the decoder still takes them. The span
    // is built only after the refill, which may change what is held.
    if (static_cast<std::ptrdiff_t>(s->end - s->pos) < kReadAhead + 64) {
        RefillPCXSource(s);
    }
    *in = TPCXInput{s->bytes + s->pos, s->bytes + s->end};
    return PCXDecoderCanGoOn(d, in);
}

void Took(TPCXSource* s, const TPCXInput* in) {
    s->pos = static_cast<std::size_t>(in->at - s->bytes);
}

} // namespace

std::size_t DecodePCXFrom(TPCXDecoder* d, TPCXSource* s, byte* out, std::size_t enough,
                          std::size_t room) {
    std::size_t done = 0;
    TPCXInput in;
    // `done` may pass `enough` but not `room`, since both shrink by what is already decoded.
    while (done < enough && d->stage == kPCXStageData && CanGoOn(d, s, &in)) {
        done += DecodePCXData(d, &in, out + done, enough - done, room - done);
        Took(s, &in);
    }
    return done;
}

std::int64_t SkipPCXFrom(TPCXDecoder* d, TPCXSource* s, std::int64_t n) {
    std::int64_t done = 0;
    TPCXInput in;
    while (done < n && d->stage == kPCXStageData && CanGoOn(d, s, &in)) {
        done += SkipPCXData(d, &in, n - done);
        Took(s, &in);
    }
    return done;
}

void TakePCXPaletteFrom(TPCXDecoder* d, TPCXSource* s) {
    while (PCXDecoderWantsPalette(d)) {
        if (s->pos == s->end) {
            RefillPCXSource(s);
            // Still empty after a refill means the file has ended; the stage is left as it is for
            // EndPCXDecoderPalette to settle.
            if (s->pos == s->end) {
                break;
            }
        }
        TPCXInput in{s->bytes + s->pos, s->bytes + s->end};
        TakePCXPalette(d, &in);
        Took(s, &in);
    }
}

void EndPCXPage(TPCXDecoder* d, TPCXSource* s, TPalette* pal) {
    TakePCXPaletteFrom(d, s);
    EndPCXDecoderPalette(d, pal);
}

void PCXPageDataEnded(TPCXDecoder* d, std::int64_t decoded) {
    PCXFailDataEnded(&d->failure, &d->header, decoded);
}

TDCXPageRead PassOverPCXPage(TPCXDecoder* d, TPCXSource* s, std::int64_t* fileEnd) {
    TPCXHeader header;
    if (!OpenPCXPage(d, s, &header, -1)) {
        return kDCXPageRefused;
    }
    if (!PCXSizesExact(&header)) {
        PCXFailOnHeader(&d->failure, kPCXNoSize, &header); // sizes that wrapped: no picture
        return kDCXPageRefused;
    }
    SkipPCXFrom(d, s, d->lsize);
    // The decoder's own count decides, so the skip's result is not needed. `fileEnd` is written
    // only for a page cut short.
    if (d->decoded >= d->lsize) {
        return kDCXPageWhole;
    }
    PCXPageDataEnded(d, d->decoded);
    *fileEnd = PCXSourceReached(s);
    return kDCXPageCutShort;
}

TDCXPageRead DCXPageReadOf(const TPCXFailure* failure) {
    // A page whose first byte is not 0Ah is told as no PCX file whatever
    // failed; the line its data ended in is kept all the same.
    const bool dataEnded =
        failure->reason == kPCXDataEnded || (failure->reason == kPCXNotPCX && failure->line > 0);
    return dataEnded ? kDCXPageCutShort : kDCXPageRefused;
}
