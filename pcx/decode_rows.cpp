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

#include <cstring>

namespace {

// Lines held in the window at least, and bytes of them at least: enough
// that the unit-by-unit stretch at the window's end costs nothing beside
// the chunk loop's work.
constexpr std::size_t kWindowLines = 4;
constexpr std::size_t kWindowLineBytes = 64 * 1024;

// The rows' block as the block decoder's own, for its refills.
TBlock BlockOf(TPCXRows* r) {
    return TBlock{r->fp, r->block, kPCXRowsBlock, r->pos, r->end, nullptr};
}

void Refill(TPCXRows* r) {
    TBlock b = BlockOf(r);
    Refill(&b);
    r->pos = b.pos;
    r->end = b.end;
}

int NextByte(TPCXRows* r) {
    TBlock b = BlockOf(r);
    int c = NextByte(&b);
    r->pos = b.pos;
    r->end = b.end;
    return c;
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

bool OpenPCXRows(TPCXRows* r, std::FILE* fp, int chunkLoop) {
    r->fp = fp;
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
    r->chunks = loops[chunkLoop >= 0 && chunkLoop < n ? chunkLoop : n - 1];
    if (!GetPCXHeader(&r->header, fp)) {
        return false;
    }
    r->lsize = PCXBufferSize(&r->header);
    return r->lsize > 0;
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
        return nullptr;
    }
    const byte* row = r->window + r->first;
    r->first += available < line ? available : line;
    return row;
}

void ReadPCXRowsPalette(TPCXRows* r, TPalette* pal) {
    TBlock b = BlockOf(r);
    ReadPalette(pal, &b);
    r->pos = b.pos;
    r->end = b.end;
}
