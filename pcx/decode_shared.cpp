// A large picture decoded on several threads. The file is read a window
// at a time into one of two buffers. A window is cut after its last byte
// below C0h (a literal or a run's value, so the next byte starts a unit);
// what follows the cut is carried to the front of the other buffer. The
// part before the cut is split the same way into pieces. Each thread takes
// a piece, counts what it decodes to, adds that to the running sum in the
// piece's turn (which gives the piece its place in the pixel buffer) and
// decodes it there, so the pages of the buffer are first touched by the
// threads that fill them; meanwhile this thread reads the next window. The
// piece in which the buffer ends is decoded by this thread, and any window
// that gives no good cut (runs of one of values C0h and above leave no
// byte below C0h to cut after), with all after it, goes to the one-thread
// decoder, which also reads the palette: so the result is the same as one
// thread's on every input.
#include "pcx/blocks.h"

#include "emulated_pc/pc.h"
#include "workers/workers.h"

#include <algorithm>
#include <cstring>

const TPCXSharing kPCXSharing = {8000000, 8 << 20, 256 << 10, 0};

namespace {

constexpr int kMostPieces = 1024;

constexpr int kPaletteBytes = 1 + 256 * 3; // the marker and the entries

struct TWindow {
    byte* bytes;
    std::int64_t held; // bytes in the buffer
    std::int64_t cut;  // bytes before the cut
};

// The work on one window, shared by the threads. Each piece is counted,
// then in its turn given its place after the pieces before it, then
// decoded there; the piece in which the pixel buffer ends, and all after
// it, are left to this thread.
struct TShare {
    platform::TCrew* crew;
    const byte* bytes;
    std::int64_t cut;
    std::int64_t pieceBytes;
    int pieces;
    phbyte pbits;
    std::int64_t lsize;
    std::int64_t decoded; // the running sum, changed only in turn
    int stop;             // the piece the buffer ends in; `pieces` if none
};

// Where piece k starts: just after the first byte below C0h from its
// nominal start on; 0 for the first piece, the cut after the last.
std::int64_t PieceStart(const TShare* s, int k) {
    if (k == 0) {
        return 0;
    }
    if (k == s->pieces) {
        return s->cut;
    }
    std::int64_t p = k * s->pieceBytes - 1;
    while (s->bytes[p] >= 0xC0) {
        ++p; // stops at the cut's own byte at the latest
    }
    return p + 1;
}

void SharePiece(void* context, int k) {
    auto* s = static_cast<TShare*>(context);
    const byte* from = s->bytes + PieceStart(s, k);
    const byte* to = s->bytes + PieceStart(s, k + 1);
    std::int64_t length = CountUnits(from, to);
    platform::CrewWaitTurn(s->crew, k);
    std::int64_t at = s->decoded;
    bool mine = s->stop == s->pieces && at + length < s->lsize;
    if (mine) {
        s->decoded = at + length;
    } else if (s->stop == s->pieces) {
        s->stop = k;
    }
    platform::CrewPassTurn(s->crew, k);
    if (mine) {
        DecodeUnits(from, to, s->pbits + at, length);
    }
}

// Fills the window after the `carried` bytes already at its front; finds
// the cut.
void FillWindow(TWindow* w, std::int64_t carried, std::int64_t size, std::FILE* fp) {
    w->held = carried;
    if (!std::feof(fp)) {
        w->held += static_cast<std::int64_t>(
            std::fread(w->bytes + carried, 1, static_cast<std::size_t>(size - carried), fp));
    }
    w->cut = w->held;
    while (w->cut > 0 && w->bytes[w->cut - 1] >= 0xC0) {
        --w->cut;
    }
}

// Decodes the image data window after window; returns through `tail` the
// block the one-thread decoder goes on from, and through `l` how far the
// buffer is decoded. While the threads decode a window, this thread reads
// the next; when the buffer ends in a window, it decodes the rest of it
// and hands on the bytes after them (for the palette) in `after`, which
// holds 2 x kPaletteBytes.
void DecodeWindows(std::FILE* fp, const TPCXSharing* sharing, TShare* s, TWindow windows[2],
                   byte* after, std::int32_t* l, TBlock* tail) {
    const std::int64_t size = sharing->windowBytes;
    int now = 0;
    FillWindow(&windows[now], 0, size, fp);
    for (;;) {
        TWindow* w = &windows[now];
        // A cut in the first half of the window would carry more than
        // half of it into the next: the rest is left to one thread.
        if (w->cut == 0 || w->cut < w->held / 2) {
            w->cut = 0;
            break;
        }
        s->bytes = w->bytes;
        s->cut = w->cut;
        s->pieceBytes = sharing->pieceBytes;
        if (s->cut / s->pieceBytes >= kMostPieces) {
            s->pieceBytes = s->cut / kMostPieces + 1;
        }
        s->pieces = static_cast<int>((s->cut + s->pieceBytes - 1) / s->pieceBytes);
        s->stop = s->pieces;
        platform::CrewStart(s->crew, s->pieces, SharePiece, s);
        TWindow* next = &windows[1 - now];
        std::int64_t carried = w->held - w->cut;
        std::memcpy(next->bytes, w->bytes + w->cut, static_cast<std::size_t>(carried));
        FillWindow(next, carried, size, fp);
        platform::CrewFinish(s->crew);
        if (s->stop < s->pieces) {
            // The units of the piece the buffer ends in fill it; the stream
            // goes on from the first unit after them: the rest of this
            // window to its cut, then the next window, then the file.
            const byte* end = DecodeUnits(w->bytes + PieceStart(s, s->stop), w->bytes + w->cut,
                                          s->pbits + s->decoded, s->lsize - s->decoded);
            auto rest = static_cast<std::size_t>(w->bytes + w->cut - end);
            std::size_t first = std::min<std::size_t>(rest, kPaletteBytes);
            std::memcpy(after, end, first);
            std::size_t second = 0;
            if (first < kPaletteBytes) {
                second = std::min<std::size_t>(static_cast<std::size_t>(next->held), kPaletteBytes);
                std::memcpy(after + first, next->bytes, second);
            }
            *tail = TBlock{fp, after, 2 * kPaletteBytes, 0, first + second, FastestChunkLoop()};
            *l = static_cast<std::int32_t>(s->lsize);
            return;
        }
        now = 1 - now;
    }
    // Units not decoded yet start at the cut.
    TWindow* w = &windows[now];
    *tail = TBlock{fp,
                   w->bytes,
                   static_cast<std::size_t>(size),
                   static_cast<std::size_t>(w->cut),
                   static_cast<std::size_t>(w->held),
                   FastestChunkLoop()};
    *l = static_cast<std::int32_t>(s->decoded);
}

} // namespace

TPCX* DecodePCXFileShared(std::FILE* fp, const TPCXSharing* sharing) {
    // Counting the pieces costs about half of decoding them: two threads
    // gain little on most pictures and lose on some, so they are left to
    // one unless asked for.
    int threads = sharing->threads > 0 ? sharing->threads : platform::CoresToUse();
    if (threads < 2 || (sharing->threads == 0 && threads < 3)) {
        return DecodePCXFileOnOneThread(fp);
    }
    TPCX* pcx = NewPicture(fp);
    if (pcx == nullptr) {
        return nullptr;
    }
    const std::int32_t lsize = PCXBufferSize(&pcx->header);
    TWindow windows[2] = {};
    platform::TCrew* crew = nullptr;
    TShare* share = nullptr;
    if (lsize >= sharing->threadsFrom) {
        windows[0].bytes = static_cast<byte*>(pc::farmalloc(sharing->windowBytes));
        windows[1].bytes = static_cast<byte*>(pc::farmalloc(sharing->windowBytes));
        share = static_cast<TShare*>(pc::farmalloc(sizeof(TShare)));
        if (windows[0].bytes != nullptr && windows[1].bytes != nullptr && share != nullptr) {
            crew = platform::StartCrew(threads - 1);
        }
    }
    bool ok = false;
    if (crew != nullptr) {
        share->crew = crew;
        share->pbits = pcx->pbits;
        share->lsize = lsize;
        share->decoded = 0;
        std::int32_t l = 0;
        TBlock tail;
        byte after[2 * kPaletteBytes];
        DecodeWindows(fp, sharing, share, windows, after, &l, &tail);
        platform::StopCrew(crew);
        ok = DecodeImageData(&tail, pcx->pbits, l, lsize);
        if (ok) {
            ReadPalette(&pcx->pal, &tail);
        }
    } else {
        ok = DecodeInBlocks(pcx, fp, FastestChunkLoop()); // small, or no threads or memory to spare
    }
    pc::farfree(share);
    pc::farfree(windows[1].bytes);
    pc::farfree(windows[0].bytes);
    if (!ok) {
        FreePCX(pcx);
        return nullptr;
    }
    return pcx;
}

TPCX* DecodePCXFile(std::FILE* fp) {
    return DecodePCXFileShared(fp, &kPCXSharing);
}
