// The decoder's place is a few fields: how much of the header it holds, a
// run byte waiting for its value, the rest of a run that did not fit the
// room it was given, how many palette bytes it holds. Everything else is
// the chunk loop's, which only ever starts on a unit's first byte with
// enough bytes before it and room after it; the one-unit loop does the
// rest, and is the only one that sees a unit cut between pieces.
#include "pcx/decoder.h"

#include "pcx/blocks.h"
#include "pcx/picture.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::int16_t kHeaderBytes = sizeof(TPCXHeader);
constexpr std::int16_t kPaletteBytes = 256 * 3;
// A 64-byte chunk (65 with a run at its end) decodes to at most this many.
constexpr std::int64_t kMostFromAChunk = 32 * 63 + 63;

TChunkLoop ChunkLoop(int which) {
    TChunkLoop loops[kMaxChunkLoops];
    const int n = ChunkLoopsHere(loops);
    return loops[which >= 0 && which < n ? which : n - 1];
}

TCountLoop CountLoop(int which) {
    TCountLoop loops[kMaxChunkLoops];
    const int n = CountLoopsHere(loops);
    return loops[which >= 0 && which < n ? which : n - 1];
}

void Fail(TPCXDecoder* d, TPCXReason reason) {
    const TPCX record{d->header, {}, nullptr};
    TPCXFailure* f = &d->failure;
    f->reason = reason;
    f->firstByte = d->header.Manufacturer;
    f->width = PCXWidth(&record);
    f->height = PCXHeight(&record);
    f->bytesPerLine = d->header.BytesPerLine;
    f->planes = d->header.NPlanes;
    f->bits = PCXBitsPerPixel(&d->header);
    f->line = 0;
    f->lines = f->height;
    f->systemError = 0;
    if (reason == kPCXHeaderShort) {
        f->lines = d->headerHeld;
    } else if (reason == kPCXDataEnded) {
        const std::int64_t stride = std::int64_t{f->bytesPerLine} * f->planes;
        f->line = static_cast<std::int32_t>(stride > 0 ? d->decoded / stride + 1 : 1);
    }
    d->stage = kPCXStageFailed;
}

// The end of the image data: the rest of a run reaching past it is cut.
void DataDone(TPCXDecoder* d) {
    if (d->decoded >= d->lsize) {
        d->runLeft = 0;
        d->stage = kPCXStageMarker;
    }
}

// Image data stored without runs.
bool IsPlain(const TPCXDecoder* d) {
    return d->header.Enconding == 0;
}

// Up to `n` bytes of plain image data taken from the input (the caller
// copies them from just before `in->at`); returns how many.
std::size_t TakePlain(TPCXDecoder* d, TPCXInput* in, std::int64_t n) {
    const std::int64_t have = in->end - in->at;
    const auto k = static_cast<std::size_t>(n < have ? n : have);
    in->at += k;
    d->decoded += static_cast<std::int32_t>(k);
    DataDone(d);
    return k;
}

// One byte of a unit, outside the chunk loops: a run's count byte (C0h and
// up), the value after it, or a byte of its own. True for a byte of its
// own, which the caller stores or counts; a run is left in `runLeft`.
inline bool TakeUnitByte(TPCXDecoder* d, byte c) {
    if (d->runByte != 0) {
        d->runLeft = d->runByte & 0x3F;
        d->runValue = c;
        d->runByte = 0;
        return false;
    }
    if ((c & 0xC0) == 0xC0) {
        d->runByte = c;
        return false;
    }
    return true;
}

} // namespace

void StartPCXDecoder(TPCXDecoder* d, int chunkLoop) {
    std::memset(d, 0, sizeof *d);
    TChunkLoop loops[kMaxChunkLoops];
    const int n = ChunkLoopsHere(loops);
    d->chunkLoop = static_cast<byte>(chunkLoop >= 0 && chunkLoop < n ? chunkLoop : n - 1);
    d->stage = kPCXStageHeader;
}

void StartPCXDecoderAt(TPCXDecoder* d, const TPCXHeader* header, std::int32_t decoded,
                       int chunkLoop) {
    StartPCXDecoder(d, chunkLoop);
    d->header = *header;
    d->headerHeld = kHeaderBytes;
    d->lsize = PCXBufferSize(header);
    d->decoded = decoded;
    d->stage = kPCXStageData;
    DataDone(d);
}

void StartPCXCounter(TPCXDecoder* d, int chunkLoop) {
    StartPCXDecoder(d, chunkLoop);
    d->header.Enconding = 1; // run-length encoded, the only data counted
    d->headerHeld = kHeaderBytes;
    d->lsize = INT32_MAX;
    d->stage = kPCXStageData;
}

void TakePCXHeader(TPCXDecoder* d, TPCXInput* in) {
    if (d->stage != kPCXStageHeader) {
        return;
    }
    auto want = static_cast<std::size_t>(kHeaderBytes - d->headerHeld);
    const auto have = static_cast<std::size_t>(in->end - in->at);
    const std::size_t k = have < want ? have : want;
    std::memcpy(reinterpret_cast<byte*>(&d->header) + d->headerHeld, in->at, k);
    in->at += k;
    d->headerHeld = static_cast<std::int16_t>(d->headerHeld + k);
    if (d->headerHeld < kHeaderBytes) {
        return;
    }
    HeaderFieldsToHostOrder(&d->header);
    d->lsize = PCXBufferSize(&d->header);
    const TPCXReason fault = PCXHeaderFault(&d->header);
    if (fault != kPCXReadOK) {
        Fail(d, fault);
        return;
    }
    d->stage = kPCXStageData;
}

std::size_t DecodePCXData(TPCXDecoder* d, TPCXInput* in, byte* out, std::size_t enough,
                          std::size_t room) {
    if (d->stage != kPCXStageData) {
        return 0;
    }
    const auto left = static_cast<std::size_t>(d->lsize - d->decoded);
    const std::size_t cap = room < left ? room : left;
    if (enough > cap) {
        enough = cap;
    }
    if (IsPlain(d)) {
        const std::size_t k = TakePlain(d, in, static_cast<std::int64_t>(enough));
        std::memcpy(out, in->at - k, k);
        return k;
    }
    std::size_t done = 0;
    while (done < enough) {
        if (d->runLeft > 0) {
            std::size_t k = static_cast<std::size_t>(d->runLeft);
            k = k < cap - done ? k : cap - done;
            std::memset(out + done, d->runValue, k);
            done += k;
            d->runLeft -= static_cast<std::int32_t>(k);
            continue;
        }
        // 64 bytes at a time while a whole chunk and its writes fit.
        if (d->runByte == 0 && in->end - in->at >= kReadAhead + 64 &&
            cap - done >= static_cast<std::size_t>(kWriteAhead)) {
            std::size_t lastStart = cap - static_cast<std::size_t>(kWriteAhead);
            if (lastStart > enough - 1) {
                lastStart = enough - 1;
            }
            if (done <= lastStart) {
                const byte* src = in->at;
                byte* dst = out + done;
                ChunkLoop(d->chunkLoop)(&src, in->end - kReadAhead, &dst, out + lastStart);
                in->at = src;
                done = static_cast<std::size_t>(dst - out);
                continue;
            }
        }
        if (in->at == in->end) {
            break;
        }
        // One unit, or the part of one this piece holds.
        const byte c = *in->at++;
        if (TakeUnitByte(d, c)) {
            out[done++] = c;
        }
    }
    d->decoded += static_cast<std::int32_t>(done);
    DataDone(d);
    return done;
}

std::int64_t SkipPCXData(TPCXDecoder* d, TPCXInput* in, std::int64_t n) {
    if (d->stage != kPCXStageData) {
        return 0;
    }
    const std::int64_t left = d->lsize - d->decoded;
    n = n < left ? n : left;
    if (IsPlain(d)) {
        return static_cast<std::int64_t>(TakePlain(d, in, n));
    }
    std::int64_t done = 0;
    while (done < n) {
        if (d->runLeft > 0) {
            const std::int64_t k = d->runLeft < n - done ? d->runLeft : n - done;
            done += k;
            d->runLeft -= static_cast<std::int32_t>(k);
            continue;
        }
        const std::int64_t chunks = (n - done) / kMostFromAChunk;
        if (d->runByte == 0 && in->end - in->at >= 65 + 64 && chunks > 1) {
            const byte* src = in->at;
            const byte* last = in->end - 65;
            if (last - src > 64 * (chunks - 1)) {
                last = src + 64 * (chunks - 1);
            }
            done += CountLoop(d->chunkLoop)(&src, last);
            in->at = src;
            continue;
        }
        if (in->at == in->end) {
            break;
        }
        if (TakeUnitByte(d, *in->at++)) {
            ++done;
        }
    }
    d->decoded += static_cast<std::int32_t>(done);
    DataDone(d);
    return done;
}

void TakePCXPalette(TPCXDecoder* d, TPCXInput* in) {
    if (d->stage == kPCXStageMarker && in->at < in->end) {
        if (*in->at == kPaletteMarker) {
            ++in->at;
            d->stage = kPCXStagePalette;
        } else {
            d->stage = kPCXStageUnmarked; // that byte is the first entry's
        }
    }
    if (d->stage != kPCXStagePalette && d->stage != kPCXStageUnmarked) {
        return;
    }
    const auto want = static_cast<std::size_t>(kPaletteBytes - d->paletteHeld);
    const auto have = static_cast<std::size_t>(in->end - in->at);
    const std::size_t k = have < want ? have : want;
    std::memcpy(reinterpret_cast<byte*>(d->pal.entries) + d->paletteHeld, in->at, k);
    in->at += k;
    d->paletteHeld = static_cast<std::int16_t>(d->paletteHeld + k);
    if (d->stage == kPCXStagePalette && d->paletteHeld == kPaletteBytes) {
        d->pal.count = 256;
        d->stage = kPCXStageDone;
    } else if (d->stage == kPCXStageUnmarked && in->at < in->end) {
        // More than 768 bytes after the data: not a palette.
        SetGreyRamp(&d->pal);
        d->stage = kPCXStageDone;
    }
}

void TakePCXBytes(TPCXDecoder* d, TPCXInput* in) {
    TakePCXHeader(d, in);
    TakePCXPalette(d, in);
}

void EndPCXDecoder(TPCXDecoder* d) {
    switch (d->stage) {
    case kPCXStageHeader:
        Fail(d, kPCXHeaderShort);
        break;
    case kPCXStageData:
        Fail(d, kPCXDataEnded);
        break;
    case kPCXStageMarker:
        SetGreyRamp(&d->pal);
        d->stage = kPCXStageDone;
        break;
    case kPCXStagePalette:
        d->pal.count = static_cast<std::int16_t>(d->paletteHeld / 3);
        d->stage = kPCXStageDone;
        break;
    case kPCXStageUnmarked:
        if (d->paletteHeld == kPaletteBytes) {
            d->pal.count = 256;
        } else {
            SetGreyRamp(&d->pal);
        }
        d->stage = kPCXStageDone;
        break;
    default:
        break;
    }
}

void EndPCXDecoderPalette(TPCXDecoder* d, TPalette* pal) {
    EndPCXDecoder(d);
    if (d->stage == kPCXStageDone) {
        *pal = d->pal;
    } else {
        SetGreyRamp(pal);
    }
}
