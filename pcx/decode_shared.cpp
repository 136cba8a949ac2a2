// A large picture decoded on several threads. The file is read a window
// at a time into one of two buffers. A window is cut after its last byte
// below C0h (a literal or a run's value, so the next byte starts a unit);
// what follows the cut is carried to the front of the other buffer. The
// part before the cut is split the same way into pieces; the threads count
// what each piece decodes to, the running sum gives each piece its place
// in the pixel buffer, and the threads decode the pieces there while this
// thread reads the next window. Each thread first touches the pages it
// fills. The window in which the picture ends, and any window that gives
// no good cut (runs of one of values C0h and above leave no byte below
// C0h to cut after), go to the one-thread decoder, which also reads the
// palette: so the result is the same as one thread's on every input.
#include "pcx/blocks.h"

#include "emulated_pc/pc.h"
#include "workers/workers.h"

#include <algorithm>
#include <cstring>

const TPCXSharing kPCXSharing = {8000000, 8 << 20, 256 << 10, 0};

namespace {

constexpr int kMostPieces = 1024;

// The kernel backs a large buffer with 2 MiB pages where it can, and
// clears each one when it is first written. Threads that write into the
// same fresh page wait for one of them to clear it; so before a window's
// pieces are decoded, the crew first writes to every page that window will
// fill, each thread its own 2 MiB of them (every 4 KiB, for a kernel that
// gives small pages).
constexpr std::int64_t kTouchSpan = 2 << 20;
constexpr std::int64_t kSmallPage = 4096;

struct TWindow {
    byte* bytes;
    std::int64_t held; // bytes in the buffer
    std::int64_t cut;  // bytes before the cut
};

// The work on one window, shared by the threads.
struct TShare {
    const byte* bytes;
    std::int64_t cut;
    std::int64_t pieceBytes;
    int pieces;
    phbyte pbits;
    std::int64_t touchFrom; // the window's part of the pixel buffer
    std::int64_t touchTo;
    std::int64_t length[kMostPieces];
    std::int64_t offset[kMostPieces];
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

void CountPiece(void* context, int k) {
    auto* s = static_cast<TShare*>(context);
    s->length[k] = CountUnits(s->bytes + PieceStart(s, k), s->bytes + PieceStart(s, k + 1));
}

// The j-th 2 MiB of the window's part of the buffer, from a 2 MiB
// boundary of the address on.
void TouchPages(void* context, int j) {
    auto* s = static_cast<TShare*>(context);
    auto base = reinterpret_cast<std::uintptr_t>(s->pbits);
    auto first = static_cast<std::int64_t>(
        (base + static_cast<std::uintptr_t>(s->touchFrom)) / kTouchSpan * kTouchSpan - base);
    std::int64_t from = std::max(s->touchFrom, first + j * kTouchSpan);
    std::int64_t to = std::min(s->touchTo, first + (j + 1) * kTouchSpan);
    for (std::int64_t at = from; at < to; at += kSmallPage) {
        s->pbits[at] = 0;
    }
}

int SpansToTouch(const TShare* s) {
    if (s->touchTo <= s->touchFrom) {
        return 0;
    }
    auto base = reinterpret_cast<std::uintptr_t>(s->pbits);
    auto from = (base + static_cast<std::uintptr_t>(s->touchFrom)) / kTouchSpan;
    auto last = (base + static_cast<std::uintptr_t>(s->touchTo) - 1) / kTouchSpan;
    return static_cast<int>(last - from + 1);
}

void DecodePiece(void* context, int k) {
    auto* s = static_cast<TShare*>(context);
    DecodeUnits(s->bytes + PieceStart(s, k), s->bytes + PieceStart(s, k + 1),
                s->pbits + s->offset[k], s->length[k]);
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
// buffer is decoded.
void DecodeWindows(std::FILE* fp, const TPCXSharing* sharing, platform::TCrew* crew, TShare* s,
                   TWindow windows[2], std::int32_t lsize, std::int32_t* l, TBlock* tail) {
    const std::int64_t size = sharing->windowBytes;
    std::int64_t decoded = 0;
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
        platform::CrewStart(crew, s->pieces, CountPiece, s);
        platform::CrewFinish(crew);
        // The pieces that end before the buffer does are decoded here; the
        // one in which it ends, and all after it, by one thread.
        int whole = 0;
        std::int64_t at = decoded;
        while (whole < s->pieces && at + s->length[whole] < lsize) {
            s->offset[whole] = at;
            at += s->length[whole++];
        }
        s->touchFrom = decoded;
        s->touchTo = at;
        platform::CrewStart(crew, SpansToTouch(s), TouchPages, s);
        platform::CrewFinish(crew);
        platform::CrewStart(crew, whole, DecodePiece, s);
        if (whole < s->pieces) {
            platform::CrewFinish(crew);
            decoded = at;
            w->cut = PieceStart(s, whole);
            break;
        }
        TWindow* next = &windows[1 - now];
        std::int64_t carried = w->held - w->cut;
        std::memcpy(next->bytes, w->bytes + w->cut, static_cast<std::size_t>(carried));
        FillWindow(next, carried, size, fp);
        platform::CrewFinish(crew);
        decoded = at;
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
    *l = static_cast<std::int32_t>(decoded);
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
        share->pbits = pcx->pbits;
        std::int32_t l = 0;
        TBlock tail;
        DecodeWindows(fp, sharing, crew, share, windows, lsize, &l, &tail);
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
