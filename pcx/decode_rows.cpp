// The image data decoded a window of lines at a time. The chunk loop
// decodes whole units, so it fills the window as long as a run of 63
// still has room; the lines it completed are handed out and what it
// decoded past them is moved to the front of the window for the next ones.
// Near the end of the image data and of the file it goes a unit at a
// time, and a run that reaches past the end of the image data is cut
// there, as the whole-file readers cut it.
#include "pcx/blocks.h"
#include "pcx/pcx_rows.h"
#include "pcx/picture.h"
#include "workers/read_at.h"

#include <cstring>

namespace {

// Lines held in the window at least, and bytes of them at least: enough
// that the unit-by-unit stretch at the window's end costs nothing beside
// the chunk loop's work.
constexpr std::size_t kWindowLines = 4;
constexpr std::size_t kWindowLineBytes = 64 * 1024;

// Moves the bytes not yet read to the front and fills the rest of the
// block: from the stream as the block decoder does, or at offsets.
void Refill(TPCXRows* r) {
    if (r->at < 0) {
        TBlock b{r->fp, r->block, kPCXRowsBlock, r->pos, r->end, nullptr};
        Refill(&b);
        r->pos = b.pos;
        r->end = b.end;
        return;
    }
    const std::size_t kept = r->end - r->pos;
    std::memmove(r->block, r->block + r->pos, kept);
    r->pos = 0;
    r->end = kept;
    if (!r->atEnd) {
        const auto room = static_cast<std::int64_t>(kPCXRowsBlock - kept);
        const std::int64_t got = platform::ReadAt(r->fp, r->at, r->block + kept, room);
        if (got <= 0) {
            r->atEnd = true;
        } else {
            r->at += got;
            r->end += static_cast<std::size_t>(got);
        }
    }
}

int NextByte(TPCXRows* r) {
    if (r->pos == r->end) {
        Refill(r);
        if (r->pos == r->end) {
            return EOF;
        }
    }
    return r->block[r->pos++];
}

// Decodes until the window holds `want` bytes from `first` on, or the
// image data is all decoded, or the data ends early.
void Fill(TPCXRows* r, std::size_t want) {
    while (r->held - r->first < want && r->decoded < r->lsize) {
        if (static_cast<std::ptrdiff_t>(r->end - r->pos) < kReadAhead) {
            Refill(r);
        }
        const std::size_t room = r->windowBytes - r->held;
        const auto left = static_cast<std::size_t>(r->lsize - r->decoded);
        const std::size_t limit = room < left ? room : left;
        if (static_cast<std::ptrdiff_t>(r->end - r->pos) >= kReadAhead &&
            limit >= static_cast<std::size_t>(kWriteAhead)) {
            const byte* src = r->block + r->pos;
            byte* const start = r->window + r->held;
            byte* dst = start;
            r->chunks(&src, r->block + r->end - kReadAhead, &dst, start + (limit - kWriteAhead));
            r->pos = static_cast<std::size_t>(src - r->block);
            r->held += static_cast<std::size_t>(dst - start);
            r->decoded += static_cast<std::int32_t>(dst - start);
            continue;
        }
        // Near the end of the image data or of the file: one unit at a
        // time. The window has room for a whole run then (the caller
        // wants no more than a run short of its end), or the data ends
        // before the run's end and the run is cut there.
        int c = NextByte(r);
        if (c == EOF) {
            return;
        }
        std::size_t count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = static_cast<std::size_t>(c & 0x3F);
            c = NextByte(r);
            if (c == EOF) {
                return;
            }
        }
        const std::size_t n = count < limit ? count : limit;
        std::memset(r->window + r->held, c, n);
        r->held += n;
        r->decoded += static_cast<std::int32_t>(n);
    }
}

} // namespace

namespace {

void Reset(TPCXRows* r, std::FILE* fp, int chunkLoop) {
    PCXReadSucceeded(&r->failure);
    r->fp = fp;
    r->at = -1;
    r->atEnd = false;
    r->decoded = 0;
    r->lineBytes = 0;
    r->window = nullptr;
    r->windowBytes = 0;
    r->first = 0;
    r->held = 0;
    r->pos = 0;
    r->end = 0;
    TChunkLoop loops[kMaxChunkLoops];
    const int n = ChunkLoopsHere(loops);
    const int which = chunkLoop >= 0 && chunkLoop < n ? chunkLoop : n - 1;
    r->chunks = loops[which];
    r->counts = which == 0 ? CountChunksPlain : FastestCountLoop();
}

} // namespace

namespace {

// The header read: false, with the reason, when it is short or gives no
// pixel buffer.
bool JudgeHeader(TPCXRows* r, std::int64_t got) {
    if (got != static_cast<std::int64_t>(sizeof r->header)) {
        PCXFailHeaderShort(&r->failure, &r->header, static_cast<std::int32_t>(got > 0 ? got : 0));
        return false;
    }
    r->lsize = PCXBufferSize(&r->header);
    if (r->lsize <= 0) {
        PCXFailOnHeader(&r->failure, kPCXNoSize, &r->header);
        return false;
    }
    return true;
}

} // namespace

bool OpenPCXRows(TPCXRows* r, std::FILE* fp, int chunkLoop) {
    Reset(r, fp, chunkLoop);
    return JudgeHeader(r, ReadPCXHeader(&r->header, fp));
}

bool OpenPCXRowsAt(TPCXRows* r, std::FILE* fp, int chunkLoop) {
    Reset(r, fp, chunkLoop);
    const std::int64_t got = platform::ReadAt(fp, 0, &r->header, sizeof r->header);
    r->at = sizeof r->header;
    return JudgeHeader(r, got);
}

void PlacePCXRows(TPCXRows* r, std::int64_t offset, std::int64_t decoded) {
    r->at = offset;
    r->atEnd = false;
    r->pos = 0;
    r->end = 0;
    r->decoded = static_cast<std::int32_t>(decoded);
}

std::int64_t PCXPieceStart(std::FILE* fp, std::int64_t near) {
    byte bytes[4096];
    const std::int64_t got = platform::ReadAt(fp, near, bytes, sizeof bytes);
    for (std::int64_t i = 0; i < got; ++i) {
        if ((bytes[i] & 0xC0) != 0xC0) {
            return near + i + 1;
        }
    }
    return -1;
}

std::int64_t CountPCXPiece(std::FILE* fp, std::int64_t from, std::int64_t to) {
    byte bytes[kPCXRowsBlock];
    TCountLoop counts = FastestCountLoop();
    std::int64_t length = 0;
    std::int64_t at = from;
    while (at < to) {
        std::int64_t want = to - at;
        if (want > static_cast<std::int64_t>(sizeof bytes)) {
            want = sizeof bytes;
        }
        const std::int64_t got = platform::ReadAt(fp, at, bytes, want);
        if (got <= 0) {
            break;
        }
        // Chunks that end inside what was read, then unit by unit to a
        // unit that is not all there (read again with the next bytes).
        const byte* src = bytes;
        const byte* end = bytes + got;
        if (got >= 65 + 64) {
            length += counts(&src, end - 65);
        }
        while (src < end) {
            std::int64_t count = 1;
            if ((*src & 0xC0) == 0xC0) {
                if (end - src < 2) {
                    break;
                }
                count = *src++ & 0x3F;
            }
            ++src;
            length += count;
        }
        if (src == bytes) {
            break; // one run byte, the last of the file
        }
        at += src - bytes;
    }
    return length;
}

bool SkipPCXRows(TPCXRows* r, std::int64_t n) {
    // A 64-byte chunk (65 bytes with a run at its end) decodes to at most
    // this many bytes: the count loop is given no more chunks than fit.
    constexpr std::int64_t kMostFromAChunk = 32 * 63 + 63;
    std::int64_t skipped = r->decoded;
    while (skipped < n) {
        if (r->end - r->pos < 65 + 64) {
            Refill(r);
        }
        const std::int64_t chunks = (n - skipped) / kMostFromAChunk;
        if (r->end - r->pos >= 65 + 64 && chunks > 1) {
            const byte* src = r->block + r->pos;
            const byte* last = r->block + r->end - 65;
            if (last - src > 64 * (chunks - 1)) {
                last = src + 64 * (chunks - 1);
            }
            skipped += r->counts(&src, last);
            r->pos = static_cast<std::size_t>(src - r->block);
            continue;
        }
        // One unit; the part of a run past n is the window's first bytes.
        int c = NextByte(r);
        if (c == EOF) {
            PCXFailDataEnded(&r->failure, &r->header, skipped);
            return false;
        }
        std::int64_t count = 1;
        if ((c & 0xC0) == 0xC0) {
            count = c & 0x3F;
            c = NextByte(r);
            if (c == EOF) {
                PCXFailDataEnded(&r->failure, &r->header, skipped);
                return false;
            }
        }
        if (skipped + count > n) {
            std::int64_t beyond = skipped + count - n;
            if (beyond > r->lsize - n) {
                beyond = r->lsize - n;
            }
            std::memset(r->window, c, static_cast<std::size_t>(beyond));
            r->held = static_cast<std::size_t>(beyond);
            count = n - skipped;
        }
        skipped += count;
    }
    r->decoded = static_cast<std::int32_t>(n) + static_cast<std::int32_t>(r->held);
    return true;
}

std::size_t PCXRowsWindowBytes(std::int32_t lineBytes) {
    const auto line = static_cast<std::size_t>(lineBytes);
    std::size_t lines = kWindowLineBytes / line;
    if (lines < kWindowLines) {
        lines = kWindowLines;
    }
    return lines * line + kWriteAhead;
}

void StartPCXRows(TPCXRows* r, std::int32_t lineBytes, byte* window) {
    r->lineBytes = lineBytes;
    r->window = window;
    r->windowBytes = PCXRowsWindowBytes(lineBytes);
    r->first = 0;
    r->held = 0;
}

const byte* NextPCXRow(TPCXRows* r) {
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
    if (available == 0 || (available < line && r->decoded < r->lsize)) {
        if (r->decoded < r->lsize) {
            PCXFailDataEnded(&r->failure, &r->header, r->decoded);
        }
        return nullptr;
    }
    const byte* row = r->window + r->first;
    r->first += available < line ? available : line;
    return row;
}

void ReadPCXRowsPalette(TPCXRows* r, TPalette* pal) {
    // As the block decoder reads it: the byte after the last unit, then up
    // to 256 whole entries.
    if (NextByte(r) != kPaletteMarker) {
        SetGreyRamp(pal);
        return;
    }
    auto* entries = reinterpret_cast<byte*>(pal->entries);
    std::size_t got = 0;
    constexpr std::size_t kPaletteBytes = 256 * 3;
    while (got < kPaletteBytes) {
        if (r->pos == r->end) {
            Refill(r);
            if (r->pos == r->end) {
                break;
            }
        }
        std::size_t k = r->end - r->pos;
        if (k > kPaletteBytes - got) {
            k = kPaletteBytes - got;
        }
        std::memcpy(entries + got, r->block + r->pos, k);
        r->pos += k;
        got += k;
    }
    pal->count = static_cast<std::int16_t>(got / 3);
}
