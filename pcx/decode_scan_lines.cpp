// The image data decoded a window of lines at a time by the decoder that
// keeps its place. Its chunk loops decode whole units, so they fill the
// window as long as a run of 63 still has room; the lines completed are
// handed out and what was decoded past them is moved to the front of the
// window for the next ones. A run that reaches past the end of the image
// data is cut there, as the whole-file readers cut it.
#include "pcx/pcx_scan_lines.h"

#include "pcx/blocks.h"
#include "pcx/page_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// Lines held in the window at least, and bytes of them at least: enough
// that the unit-by-unit stretch at the window's end costs nothing beside
// the chunk loop's work.
constexpr std::size_t kWindowLines = 4;
constexpr std::size_t kWindowLineBytes = 64 * 1024;

// Decodes until the window holds `want` bytes from `first` on, or the
// image data is all decoded, or the data ends early. The decoder may go
// on past `want` to the window's end (a chunk's last run).
void Fill(TPCXScanLines* r, std::size_t want) {
    if (r->held - r->first < want) {
        r->held += DecodePCXFrom(&r->decoder, &r->source, r->window + r->held,
                                 want - (r->held - r->first), r->windowBytes - r->held);
    }
}

void Reset(TPCXScanLines* r, std::FILE* fp, int chunkLoop) {
    r->fp = fp;
    r->source = PCXStreamSource(fp, r->block, kBlockSize, 0);
    r->lineBytes = 0;
    r->chunkLoop = chunkLoop;
    r->window = nullptr;
    r->windowBytes = 0;
    r->first = 0;
    r->held = 0;
}

bool Opened(TPCXScanLines* r) {
    const bool ok = OpenPCXPage(&r->decoder, &r->source, &r->header, r->chunkLoop);
    r->lsize = ok ? r->decoder.lsize : 0;
    return ok;
}

} // namespace

bool OpenPCXScanLines(TPCXScanLines* r, std::FILE* fp, int chunkLoop) {
    Reset(r, fp, chunkLoop);
    return Opened(r);
}

bool OpenPCXScanLinesAt(TPCXScanLines* r, std::FILE* fp, int chunkLoop, std::int64_t start) {
    Reset(r, fp, chunkLoop);
    r->source = PCXOffsetSource(fp, r->block, kBlockSize, start);
    return Opened(r);
}

void PlacePCXScanLines(TPCXScanLines* r, std::int64_t offset, std::int64_t decoded) {
    r->source = PCXOffsetSource(r->fp, r->block, kBlockSize, offset);
    StartPCXDecoderAt(&r->decoder, &r->header, static_cast<std::int32_t>(decoded), r->chunkLoop);
}

std::int64_t PCXPieceStart(std::FILE* fp, std::int64_t near) {
    byte bytes[4096];
    TPCXSource source = PCXOffsetSource(fp, bytes, sizeof bytes, near);
    const std::int64_t got = ReadPCXSource(&source, bytes, sizeof bytes);
    for (std::int64_t i = 0; i < got; ++i) {
        if ((bytes[i] & 0xC0) != 0xC0) {
            return near + i + 1;
        }
    }
    return -1;
}

std::int64_t CountPCXPiece(std::FILE* fp, std::int64_t from, std::int64_t to) {
    // The decoder keeps its place across the reads: a unit cut by one is
    // finished by the next.
    byte bytes[kBlockSize];
    TPCXSource source = PCXOffsetSource(fp, bytes, sizeof bytes, from);
    TPCXDecoder d;
    StartPCXCounter(&d, -1);
    std::int64_t length = 0;
    while (source.at < to) {
        const std::int64_t want = std::min<std::int64_t>(to - source.at, sizeof bytes);
        const std::int64_t got = ReadPCXSource(&source, bytes, want);
        if (got <= 0) {
            break;
        }
        TPCXInput in{bytes, bytes + got};
        length += SkipPCXData(&d, &in, d.lsize - d.decoded);
    }
    return length;
}

bool SkipPCXScanLines(TPCXScanLines* r, std::int64_t n) {
    // Counted, not decoded, up to n; the rest of a run that reaches past n
    // is kept by the decoder for the window's first bytes.
    TPCXDecoder* d = &r->decoder;
    if (d->decoded < n) {
        SkipPCXFrom(d, &r->source, n - d->decoded);
    }
    if (d->decoded < n && d->stage == kPCXStageData) {
        PCXPageDataEnded(d, d->decoded);
        return false;
    }
    return d->decoded >= n;
}

std::size_t PCXScanLinesWindowBytes(std::int32_t lineBytes) {
    const auto line = static_cast<std::size_t>(lineBytes);
    std::size_t lines = kWindowLineBytes / line;
    if (lines < kWindowLines) {
        lines = kWindowLines;
    }
    return lines * line + kWriteAhead;
}

void StartPCXScanLines(TPCXScanLines* r, std::int32_t lineBytes, byte* window) {
    r->lineBytes = lineBytes;
    r->window = window;
    r->windowBytes = PCXScanLinesWindowBytes(lineBytes);
    r->first = 0;
    r->held = 0;
}

const byte* NextPCXScanLine(TPCXScanLines* r) {
    const auto line = static_cast<std::size_t>(r->lineBytes);
    if (r->held - r->first < line) {
        // The lines handed out make way: the rest goes to the front, and
        // the window is filled to a run short of its end.
        const std::size_t kept = r->held - r->first;
        std::memmove(r->window, r->window + r->first, kept);
        r->first = 0;
        r->held = kept;
        Fill(r, r->windowBytes - kWriteAhead);
    }
    // Short of a line only at the end of the image data; otherwise the
    // data ended early, in this line.
    const std::size_t available = r->held - r->first;
    if (available == 0 || (available < line && r->decoder.decoded < r->lsize)) {
        if (r->decoder.decoded < r->lsize) {
            PCXPageDataEnded(&r->decoder, r->decoder.decoded);
        }
        return nullptr;
    }
    const byte* row = r->window + r->first;
    r->first += available < line ? available : line;
    return row;
}

void ReadPCXScanLinesPalette(TPCXScanLines* r, TPalette* pal) {
    EndPCXPage(&r->decoder, &r->source, pal);
}
