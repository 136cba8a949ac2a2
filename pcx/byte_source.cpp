#include "pcx/byte_source.h"

#include "pcx/blocks.h"
#include "pcx/read_failure.h"
#include "workers/read_at.h"

#include <cstring>

TPCXSource PCXStreamSource(std::FILE* fp, byte* bytes, std::size_t size, std::size_t held) {
    return TPCXSource{fp, bytes, size, 0, held, false, false, 0};
}

TPCXSource PCXOffsetSource(std::FILE* fp, byte* bytes, std::size_t size, std::int64_t at) {
    return TPCXSource{fp, bytes, size, 0, 0, true, false, at};
}

// (A larger buffer handed over by the threads is refilled to a block's
// size too, so what is read stays in the core's cache and is read in the
// same steps.)
void RefillPCXSource(TPCXSource* s) {
    const std::size_t kept = s->end - s->pos;
    std::memmove(s->bytes, s->bytes + s->pos, kept);
    s->pos = 0;
    s->end = kept;
    if (s->ended) {
        return;
    }
    std::size_t room = s->size - kept;
    if (kept < kBlockSize && room > kBlockSize - kept) {
        room = kBlockSize - kept;
    }
    if (s->atOffsets) {
        const std::int64_t got =
            platform::ReadAt(s->fp, s->at, s->bytes + kept, static_cast<std::int64_t>(room));
        if (got <= 0) {
            s->ended = true;
        } else {
            s->at += got;
            s->end += static_cast<std::size_t>(got);
        }
        return;
    }
    if (std::feof(s->fp) || std::ferror(s->fp)) {
        s->ended = true;
        return;
    }
    s->end += std::fread(s->bytes + kept, 1, room, s->fp);
}

namespace {

// Keeps a chunk's worth of bytes at hand while the file has more, so that
// the chunk loops can run; whether the decoder can go on, with bytes or
// with the rest of a run.
bool CanGoOn(TPCXDecoder* d, TPCXSource* s, TPCXInput* in) {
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
            if (s->pos == s->end) {
                break;
            }
        }
        TPCXInput in{s->bytes + s->pos, s->bytes + s->end};
        TakePCXPalette(d, &in);
        Took(s, &in);
    }
}

bool StartPCXPage(TPCXDecoder* d, const TPCXHeader* header, std::int32_t got, int chunkLoop) {
    if (got != static_cast<std::int32_t>(sizeof *header)) {
        PCXFailHeaderShort(&d->failure, header, got);
        return false;
    }
    StartPCXDecoderAt(d, header, 0, chunkLoop);
    const TPCXReason fault = PCXHeaderFault(header);
    if (fault != kPCXReadOK) {
        PCXFailOnHeader(&d->failure, fault, header);
        return false;
    }
    return true;
}
