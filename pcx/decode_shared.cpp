// A large picture decoded on several threads. The file is read a window
// at a time into buffers that take turns (three: the crew's last steps on
// one may go on, held up by a thread the system keeps from a core, while
// the next two are decoded). A window is cut after its last byte below
// C0h (a literal or a run's value, so the next byte starts a unit); what
// follows the cut is carried to the front of the next buffer. The
// part before the cut is split the same way into pieces, which the crew
// lays end to end in the pixel buffer (platform::CrewLay): this thread
// decodes, in one pass, the first piece whose place is known, while the
// others count what the pieces after it decode to and decode those whose
// places the counts give (all with the one decoder, started on the
// piece's first unit), so the pages of the buffer are first touched by the
// threads that fill them. This thread first reads the next window (at
// offsets from a plain file, in order from a stream). A thread the system
// keeps waiting for a core holds nothing up: what it has not begun, this
// thread does. The piece in which the buffer ends is decoded by this
// thread, and any window that gives no good cut (runs of one of values C0h
// and above leave no byte below C0h to cut after), with all after it, goes
// to the one-thread decoder, which also reads the palette: so the result
// is the same as one thread's on every input.
#include "pcx/blocks.h"
#include "pcx/decoder.h"

#include "pcx/pcx_memory.h"
#include "workers/read_at.h"
#include "workers/workers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

const TPCXSharing kPCXSharing = {8000000, 4 << 20, 256 << 10, 0};

namespace {

constexpr int kMostPieces = platform::kMostLaidPieces;

// The windows' buffers: three made at first (the one laid, the next one
// read, and the one before, whose last pieces the crew may still be
// decoding); more only while a thread the system keeps from a core holds
// one, at most one for each of the crew's layings that may be under way.
constexpr int kWindows = platform::kLayingsAtOnce;
constexpr int kWindowsAtFirst = 3;

constexpr int kPaletteBytes = 1 + 256 * 3; // the marker and the entries

// The first bytes are looked at before any thread is started: if they
// give no good cut, everything is left to one thread at once.
constexpr std::int64_t kFirstLook = 64 << 10;

constexpr std::int64_t kLeastPieceBytes = 4096;

struct TWindow {
    byte* bytes;
    std::int64_t held; // bytes in the buffer
    std::int64_t cut;  // bytes before the cut
    int laying;        // the crew's laying it was last the input of; -1 none
};

// The windows' buffers, taken in turn by the layings.
struct TWindows {
    TWindow w[kWindows];
    std::int32_t bytes; // a buffer's size
    platform::TCrew* crew;
};

// The work on one window, shared by the threads: its pieces, and the next
// window made ready. Of the pieces, those that would reach the pixel
// buffer's end are left, unless decoded in order: then the one that fills
// the buffer has `end` set where its units stopped. They take turns, as
// the windows do: the crew's last steps on one go on while the next are
// laid.
struct TShare {
    TPCXSource* source; // the file, read by this thread
    const byte* bytes;
    std::int64_t held;
    std::int64_t cut;
    std::int64_t pieceBytes;
    int pieces;
    const TPCXHeader* header;
    phbyte pbits;
    std::int64_t lsize;
    const byte* end;
    TWindows* windows;
    int window; // the one laid
    int next;   // the next window: the bytes after the cut, then the file's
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

// What the units of [from, to) decode to, added up by the decoder.
std::int64_t CountPiece(const byte* from, const byte* to) {
    TPCXDecoder d;
    StartPCXCounter(&d, -1);
    TPCXSource piece = PCXMemorySource(from, static_cast<std::size_t>(to - from), 0);
    return SkipPCXFrom(&d, &piece, d.lsize);
}

// Decodes the units of [from, to) into the `length` bytes of the buffer
// from `at` on, or as many of them as there are; writes nothing past
// them. Returns the first unit not decoded.
const byte* DecodePiece(const TShare* s, const byte* from, const byte* to, std::int64_t at,
                        std::int64_t length) {
    TPCXDecoder d;
    StartPCXDecoderAt(&d, s->header, static_cast<std::int32_t>(at), -1);
    TPCXSource piece = PCXMemorySource(from, static_cast<std::size_t>(to - from), 0);
    const auto room = static_cast<std::size_t>(length);
    DecodePCXFrom(&d, &piece, s->pbits + at, room, room);
    return piece.bytes + piece.pos;
}

std::int64_t MeasurePiece(void* context, int k) {
    auto* s = static_cast<TShare*>(context);
    return CountPiece(s->bytes + PieceStart(s, k), s->bytes + PieceStart(s, k + 1));
}

void FillPiece(void* context, int k, std::int64_t at, std::int64_t length) {
    auto* s = static_cast<TShare*>(context);
    DecodePiece(s, s->bytes + PieceStart(s, k), s->bytes + PieceStart(s, k + 1), at, length);
}

std::int64_t FillPieceInOrder(void* context, int k, std::int64_t at) {
    auto* s = static_cast<TShare*>(context);
    if (at >= s->lsize) {
        return -1; // a piece before it fills the buffer
    }
    const byte* from = s->bytes + PieceStart(s, k);
    const byte* to = s->bytes + PieceStart(s, k + 1);
    TPCXDecoder d;
    StartPCXDecoderAt(&d, s->header, static_cast<std::int32_t>(at), -1);
    TPCXSource piece = PCXMemorySource(from, static_cast<std::size_t>(to - from), 0);
    const auto room = static_cast<std::size_t>(s->lsize - at);
    const std::size_t length = DecodePCXFrom(&d, &piece, s->pbits + at, room, room);
    if (length < room) {
        return static_cast<std::int64_t>(length);
    }
    s->end = piece.bytes + piece.pos;
    return -1;
}

// A buffer for the window after window `busy`: one whose laying's steps
// have all finished; else a new one, rather than waiting for a thread the
// system keeps from a core to finish its piece of an earlier window; else
// (no more buffers, or no memory) the one laid longest ago, once free.
int TakeWindow(TWindows* ws, int busy) {
    int oldest = -1;
    for (int i = 0; i < kWindows; ++i) {
        const TWindow* w = &ws->w[i];
        if (i == busy || w->bytes == nullptr) {
            continue;
        }
        if (w->laying < 0 || platform::CrewLaid(ws->crew, w->laying)) {
            return i;
        }
        if (oldest < 0 || w->laying < ws->w[oldest].laying) {
            oldest = i;
        }
    }
    for (int i = 0; i < kWindows; ++i) {
        TWindow* w = &ws->w[i];
        if (w->bytes == nullptr) {
            w->bytes = static_cast<byte*>(PCXAllocate(ws->bytes));
            if (w->bytes == nullptr) {
                break;
            }
            w->laying = -1;
            return i;
        }
    }
    platform::CrewAwaitLaid(ws->crew, ws->w[oldest].laying);
    return oldest;
}

// The next window made ready: what follows the cut, then the file.
void ReadNext(void* context) {
    auto* s = static_cast<TShare*>(context);
    s->next = TakeWindow(s->windows, s->window);
    TWindow* next = &s->windows->w[s->next];
    next->held = s->held - s->cut;
    std::memcpy(next->bytes, s->bytes + s->cut, static_cast<std::size_t>(next->held));
    next->held +=
        ReadPCXSource(s->source, next->bytes + next->held, s->windows->bytes - next->held);
}

void FindCut(TWindow* w) {
    w->cut = w->held;
    while (w->cut > 0 && w->bytes[w->cut - 1] >= 0xC0) {
        --w->cut;
    }
}

// A cut in the first half of the window would carry more than half of it
// into the next: the rest is left to one thread.
bool GoodCut(const TWindow* w) {
    return w->cut > 0 && w->cut >= w->held / 2;
}

// Decodes the image data window after window; returns through `tail` the
// block the one-thread decoder goes on from, and through `l` how far the
// buffer is decoded. While the crew decodes a window, this thread reads
// the next, then decodes beside them; when the
// buffer ends in a window, this thread decodes the rest of it and hands on
// the bytes after them (for the palette) in `after`, which holds
// 2 x kPaletteBytes; `block` holds kBlockSize. The crew it started, if
// any, is wound down and handed on through `started`, its last steps
// perhaps still under way. False if the stream cannot be put back in its
// place.
bool DecodeWindows(TPCXSource* r, const TPCXSharing* sharing, int threads, TShare shares[kWindows],
                   TWindows* windows, byte* after, byte* block, std::int32_t* l, TPCXSource* tail,
                   platform::TCrew** started) {
    const std::int64_t size = sharing->windowBytes;
    std::int64_t look = std::min(size, kFirstLook);
    int now = 0;
    int layings = 0;
    TWindow* w = &windows->w[now];
    w->held = ReadPCXSource(r, w->bytes, look);
    FindCut(w);
    platform::TCrew* crew = nullptr;
    if (w->held == look && GoodCut(w)) {
        crew = platform::StartCrew(threads - 1);
        windows->crew = crew;
    }
    if (crew != nullptr) {
        w->held += ReadPCXSource(r, w->bytes + w->held, size - w->held);
        FindCut(w);
    }
    std::int64_t decoded = 0;
    bool handedOver = false;
    while (crew != nullptr && GoodCut(w)) {
        TShare* s = &shares[now];
        s->bytes = w->bytes;
        s->held = w->held;
        s->cut = w->cut;
        // Two pieces a thread at least, where the window is short (a
        // drawing's whole file may fit in one), so that all are busy.
        s->pieceBytes = std::min<std::int64_t>(
            sharing->pieceBytes, std::max<std::int64_t>(kLeastPieceBytes, s->cut / (2 * threads)));
        if (s->cut / s->pieceBytes >= kMostPieces) {
            s->pieceBytes = s->cut / kMostPieces + 1;
        }
        s->pieces = static_cast<int>((s->cut + s->pieceBytes - 1) / s->pieceBytes);
        s->end = nullptr;
        s->windows = windows;
        s->window = now;
        w->laying = layings++;
        const platform::TLaidPieces work{s->pieces, s->lsize,        s, ReadNext, MeasurePiece,
                                         FillPiece, FillPieceInOrder};
        std::int64_t reached = 0;
        const int stop = platform::CrewLay(crew, &work, decoded, &reached);
        TWindow* next = &windows->w[s->next];
        FindCut(next);
        if (stop < s->pieces) {
            // The units of the piece the buffer ends in fill it; the stream
            // goes on from the first unit after them: the rest of this
            // window to its cut, then the next window, then the file.
            const byte* end = s->end;
            if (end == nullptr) { // declined, not yet decoded
                end = DecodePiece(s, w->bytes + PieceStart(s, stop), w->bytes + w->cut, reached,
                                  s->lsize - reached);
            }
            auto rest = static_cast<std::size_t>(w->bytes + w->cut - end);
            std::size_t first = std::min<std::size_t>(rest, kPaletteBytes);
            std::memcpy(after, end, first);
            std::size_t second = 0;
            if (first < kPaletteBytes) {
                second = std::min<std::size_t>(static_cast<std::size_t>(next->held), kPaletteBytes);
                std::memcpy(after + first, next->bytes, second);
            }
            *tail = PCXStreamSource(r->fp, after, 2 * kPaletteBytes, first + second);
            decoded = s->lsize;
            handedOver = true;
            break;
        }
        decoded = reached;
        now = s->next;
        w = next;
    }
    // Its threads may end while this one goes on; the steps they have
    // begun are waited for once the rest is decoded.
    platform::CrewWindDown(crew);
    *started = crew;
    if (!handedOver && static_cast<std::size_t>(w->held) <= kBlockSize) {
        // The units not decoded yet start at the window's start; if they
        // fit, they go on in a block of the one-thread decoder's own size,
        // which is refilled faster than a window the kernel gave fresh.
        std::memcpy(block, w->bytes, static_cast<std::size_t>(w->held));
        *tail = PCXStreamSource(r->fp, block, kBlockSize, static_cast<std::size_t>(w->held));
    } else if (!handedOver) {
        *tail = PCXStreamSource(r->fp, w->bytes, static_cast<std::size_t>(size),
                                static_cast<std::size_t>(w->held));
    }
    *l = static_cast<std::int32_t>(decoded);
    return r->kind != kPCXSourceOffsets ||
           std::fseek(r->fp, static_cast<long>(r->at), SEEK_SET) == 0;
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
    TWindows windows = {};
    windows.bytes = sharing->windowBytes;
    TShare* share = nullptr;
    TPCXSource* source = nullptr;
    bool ok = false;
    // Plain image data (encoding 0) has no units to cut between: one thread.
    if (lsize >= sharing->threadsFrom && pcx->header.Enconding != 0) {
        for (int i = 0; i < kWindowsAtFirst; ++i) {
            windows.w[i].bytes = static_cast<byte*>(PCXAllocate(sharing->windowBytes));
            windows.w[i].laying = -1;
        }
        share = static_cast<TShare*>(PCXAllocate(kWindows * sizeof(TShare)));
        source = static_cast<TPCXSource*>(PCXAllocate(sizeof(TPCXSource)));
    }
    const bool windowsMade = std::all_of(windows.w, windows.w + kWindowsAtFirst,
                                         [](const TWindow& w) { return w.bytes != nullptr; });
    if (windowsMade && share != nullptr && source != nullptr) {
        // A plain file is read at offsets, into the windows; pipes and
        // other streams in order.
        long at = std::ftell(fp);
        const bool atOffsets = at >= 0 && platform::ReadAt(fp, at, windows.w[0].bytes, 0) == 0;
        *source =
            atOffsets ? PCXOffsetSource(fp, nullptr, 0, at) : PCXStreamSource(fp, nullptr, 0, 0);
        for (TShare* s = share; s < share + kWindows; ++s) {
            *s = TShare{};
            s->source = source;
            s->header = &pcx->header;
            s->pbits = pcx->pbits;
            s->lsize = lsize;
        }
        std::int32_t l = 0;
        TPCXSource tail;
        byte after[2 * kPaletteBytes];
        byte block[kBlockSize];
        platform::TCrew* crew = nullptr;
        ok = DecodeWindows(source, sharing, threads, share, &windows, after, block, &l, &tail,
                           &crew) &&
             DecodeRest(pcx, &tail, l, -1);
        platform::StopCrew(crew);
    } else {
        ok = DecodeInBlocks(pcx, fp, -1); // small, or no memory to spare
    }
    PCXRelease(source);
    PCXRelease(share);
    for (TWindow& w : windows.w) {
        PCXRelease(w.bytes);
    }
    if (!ok) {
        FreePCX(pcx);
        return nullptr;
    }
    return pcx;
}

TPCX* DecodePCXFile(std::FILE* fp) {
    return DecodePCXFileShared(fp, &kPCXSharing);
}
