// The stages: the first four bytes tell a DCX file from a PCX file; a PCX
// file (or the page chosen of a DCX file) goes through the decoder, whose
// header gives the size, then the pixbuf, then its stored lines, a window
// of them at a time. Lines of pictures whose colours the header gives are
// unpacked and coloured into the pixbuf's rows (or through the
// thumbnailer's band filter into its smaller rows) as they come. A
// picture drawn as its bytes, whose colours follow its image data, has its
// indices put into the pixbuf's rows (or, shrunk, into one index a pixel
// beside it) and coloured in place once the colours have come.
//
// A DCX file's pages may be anywhere, in any order, and the first that
// reads whole is shown. When no page of the table starts before the
// first (pages in order, as they are written), the first page is read as
// it comes, as a PCX file is: a page before it is the only one that could
// be shown should it be cut short, and there is none. Only its header is
// kept until it is accepted; if it is refused, the bytes from it on are
// kept and the first page after it that reads whole is looked for at the
// end. A table that names a page before the first, or inside the table,
// has the whole file kept and the page looked for when it is all there.
#include "pixbuf_loader/loading.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "messages/messages.h"
#include "messages/module_messages.h"
#include "pcx/blocks.h"
#include "pcx/dcx.h"
#include "pcx/decoder.h"
#include "pcx/read_failure.h"
#include "thumbnailer/line_filter.h"
#include "thumbnailer/picture_rows.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace pixbuf_loader {

namespace {

// Stored lines of up to this many bytes are decoded a window at a time;
// longer ones (only pictures drawn as their bytes have them) a line at a
// time, their bytes past the width passed over.
constexpr std::size_t kWindowLinesUpTo = 512 * 1024;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kFileBlock = 64 * 1024;

// Dcx: the table (and, when it names pages out of order, all after it);
// DcxSkip: the bytes before the first page; DcxKept: the first page was
// refused, the bytes from it on are kept.
enum class Stage { Start, Dcx, DcxSkip, DcxKept, Page, Done, Failed };

// An RGB pixbuf of zeros (black), or null when its memory cannot be had.
// Large blocks come as fresh pages from the kernel, so a picture whose
// data ends early costs no more memory than its rows read.
GdkPixbuf* NewBlackPixbuf(int width, int height) {
    const int stride = gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (stride <= 0) {
        return nullptr;
    }
    auto* pixels = static_cast<guchar*>(
        g_try_malloc0_n(static_cast<gsize>(height), static_cast<gsize>(stride)));
    if (pixels == nullptr) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        pixels, GDK_COLORSPACE_RGB, FALSE, 8, width, height, stride,
        [](guchar* p, gpointer) { g_free(p); }, nullptr);
    if (pixbuf == nullptr) {
        g_free(pixels);
    }
    return pixbuf;
}

} // namespace

struct Loading {
    LoadingCalls calls{};
    Stage stage = Stage::Start;
    bool page = false; // handed a page's bytes from its first: no DCX file
    byte start[4] = {};
    int startHeld = 0;
    std::vector<byte> kept; // a DCX file's bytes, from `keptFrom` on
    std::uint32_t keptFrom = 0;
    bool tableRead = false;
    TDCXPages pages{};        // the table, once read
    std::uint32_t dcxAt = 0;  // DcxSkip: the file's bytes so far
    bool dcxFirst = false;    // reading the first page as it comes
    bool dcxStreamed = false; // the first page was read as it came

    TPCXDecoder decoder{};
    thumbnailer::PictureRows shape;
    TColor table[256] = {};
    bool shrunk = false;
    int outWidth = 0;
    int outHeight = 0;
    GdkPixbuf* pixbuf = nullptr; // the module's reference
    guchar* pixels = nullptr;
    std::size_t rowstride = 0;
    std::size_t keep = 0; // bytes of a stored line that are used

    // Stored lines as they are decoded.
    std::vector<byte> window;
    std::size_t windowLines = 0; // bytes of whole lines the window takes
    std::size_t held = 0;
    std::size_t lineAt = 0; // a line at a time: its bytes done so far
    int nextLine = 0;

    thumbnailer::LineFilter filter; // shrunk: the band filter and its colours
    byte* indices = nullptr;        // shrunk, colours after the data: `keep` a line
    // Shrunk, colours after the data, lines as long as the width: the
    // image data as it came, decoded again once the colours are known.
    bool replay = false;
    std::vector<byte> data;
    int rowsDone = 0;
    int rowsTold = 0;

    GdkPixbufError errorCode = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    // Calls of the module's running, and what the program did from inside
    // its handlers: closed the loader, or dropped it.
    int running = 0;
    bool stopped = false;
    bool releaseWhenDone = false;
    bool dying = false;
    GObject* loader = nullptr; // gdk-pixbuf's GdkPixbufLoader, watched

    ~Loading();
};

namespace {

void LoaderGone(gpointer data, GObject*);

} // namespace

Loading::~Loading() {
    dying = true;
    if (loader != nullptr) {
        g_object_weak_unref(loader, LoaderGone, this);
    }
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    g_free(indices);
}

namespace {

// The program dropped its GdkPixbufLoader without closing it, which
// gdk-pixbuf does not tell the module: the state goes now, or once the
// module's running call returns.
void LoaderGone(gpointer data, GObject*) {
    auto* l = static_cast<Loading*>(data);
    l->loader = nullptr;
    l->stopped = true;
    if (l->running > 0) {
        l->releaseWhenDone = true;
    } else {
        delete l;
    }
}

// The calls come from gdk-pixbuf's own GdkPixbufLoader when they are
// gdk-pixbuf's functions and the program's data is such a loader (its
// other callers pass data that is no object).
GObject* PixbufLoaderOf(const LoadingCalls* c) {
    if (c->size == nullptr || c->prepared == nullptr || c->updated == nullptr ||
        c->userData == nullptr) {
        return nullptr;
    }
    Dl_info library{};
    Dl_info caller{};
    if (dladdr(reinterpret_cast<void*>(&gdk_pixbuf_loader_new), &library) == 0 ||
        dladdr(reinterpret_cast<void*>(c->size), &caller) == 0 ||
        library.dli_fbase != caller.dli_fbase) {
        return nullptr;
    }
    if (*static_cast<void**>(c->userData) == nullptr ||
        !G_TYPE_CHECK_INSTANCE_TYPE(c->userData, GDK_TYPE_PIXBUF_LOADER)) {
        return nullptr;
    }
    return G_OBJECT(c->userData);
}

bool Fail(Loading* l, GdkPixbufError code) {
    if (l->stage != Stage::Failed) {
        l->errorCode = code;
        l->stage = Stage::Failed;
    }
    return false;
}

bool ColoursAfterData(const Loading* l) {
    return l->shape.coloursAfterData;
}

// Tells the program the rows done since it was last told.
void TellRows(Loading* l) {
    if (l->stopped || l->pixbuf == nullptr || l->rowsDone <= l->rowsTold) {
        return;
    }
    const int from = l->rowsTold;
    l->rowsTold = l->rowsDone;
    if (l->calls.updated != nullptr) {
        l->calls.updated(l->pixbuf, 0, from, l->outWidth, l->rowsDone - from, l->calls.userData);
    }
}

// The header is there: the size, the pixbuf, the room for the lines.
bool Prepare(Loading* l) {
    if (!thumbnailer::PictureShapeFromHeader(&l->shape, &l->decoder.header)) {
        return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    }
    const thumbnailer::PictureRows& s = l->shape;
    int width = s.width;
    int height = s.height;
    if (l->calls.size != nullptr) {
        l->calls.size(&width, &height, l->calls.userData);
        if (l->stopped) {
            return false;
        }
    }
    if (width <= 0 || height <= 0) {
        return Fail(l, GDK_PIXBUF_ERROR_FAILED); // the program wanted the size alone
    }
    // Only shrinking is done here; a larger size (or a larger side) is
    // left to the program's own scaling of the full-size picture.
    l->shrunk = width <= s.width && height <= s.height && (width < s.width || height < s.height);
    l->outWidth = l->shrunk ? width : s.width;
    l->outHeight = l->shrunk ? height : s.height;
    const auto stride = static_cast<std::size_t>(s.stride);
    l->keep = ColoursAfterData(l) ? std::min(stride, static_cast<std::size_t>(s.width)) : stride;
    try {
        if (stride <= kWindowLinesUpTo) {
            l->windowLines = stride * std::max<std::size_t>(1, kWindowBytes / stride);
            l->window.resize(l->windowLines + kWriteAhead);
        } else {
            l->window.resize(l->keep);
        }
        if (l->shrunk) {
            thumbnailer::StartLineFilter(&l->filter, &s, l->outWidth, l->outHeight,
                                         thumbnailer::FastestBandKernels());
        }
    } catch (const std::bad_alloc&) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    l->replay = l->shrunk && ColoursAfterData(l) && s.stride >= s.width;
    if (l->shrunk && ColoursAfterData(l) && !l->replay) {
        // Every index until the colours come; zeros past the image data.
        const auto bytes = static_cast<gsize>(l->keep) * static_cast<gsize>(s.height) +
                           static_cast<gsize>(s.width);
        l->indices = static_cast<byte*>(g_try_malloc0(bytes));
        if (l->indices == nullptr) {
            return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        }
    }
    if (!ColoursAfterData(l)) {
        thumbnailer::ColourTable(&l->shape, l->table);
        thumbnailer::SetLineColours(&l->filter, l->table);
    }
    GdkPixbuf* pixbuf = NewBlackPixbuf(l->outWidth, l->outHeight);
    if (pixbuf == nullptr) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    l->pixbuf = pixbuf;
    l->pixels = gdk_pixbuf_get_pixels(pixbuf);
    l->rowstride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    if (l->calls.prepared != nullptr) {
        l->calls.prepared(pixbuf, nullptr, l->calls.userData);
    }
    return !l->stopped;
}

guchar* PixbufRow(const Loading* l, int y) {
    return l->pixels + static_cast<std::size_t>(y) * l->rowstride;
}

// One stored line, `keep` bytes of it at `line`.
void TakeLine(Loading* l, const byte* line) {
    const thumbnailer::PictureRows& s = l->shape;
    const int y = l->nextLine++;
    if (ColoursAfterData(l)) {
        byte* to = l->shrunk ? l->indices + static_cast<std::size_t>(y) * l->keep : PixbufRow(l, y);
        std::memcpy(to, line, l->keep);
        return;
    }
    if (!l->shrunk) {
        guchar* to = PixbufRow(l, y);
        thumbnailer::UnpackStoredLine(&s, line, to);
        if (s.indexed) {
            thumbnailer::IndicesToColours(l->table, to, to, s.width);
        }
        l->rowsDone = y + 1;
        return;
    }
    if (thumbnailer::FilterStoredLine(&l->filter, &s, line, PixbufRow(l, l->rowsDone))) {
        ++l->rowsDone;
    }
}

// Image data from `in`, into lines.
void TakeData(Loading* l, TPCXInput* in) {
    const auto stride = static_cast<std::size_t>(l->shape.stride);
    if (l->windowLines > 0) {
        const std::size_t got = DecodePCXData(&l->decoder, in, l->window.data() + l->held,
                                              l->windowLines - l->held, l->window.size() - l->held);
        l->held += got;
        std::size_t first = 0;
        while (l->held - first >= stride) {
            TakeLine(l, l->window.data() + first);
            first += stride;
        }
        if (first > 0) {
            std::memmove(l->window.data(), l->window.data() + first, l->held - first);
            l->held -= first;
        }
        return;
    }
    if (l->lineAt < l->keep) {
        const std::size_t want = l->keep - l->lineAt;
        l->lineAt += DecodePCXData(&l->decoder, in, l->window.data() + l->lineAt, want, want);
    } else {
        l->lineAt += static_cast<std::size_t>(
            SkipPCXData(&l->decoder, in, static_cast<std::int64_t>(stride - l->lineAt)));
    }
    if (l->lineAt == stride) {
        TakeLine(l, l->window.data());
        l->lineAt = 0;
    }
}

// The colours of a picture drawn as its bytes have come (or are the grey
// ramp): its indices become colours, and all of it is told at once.
void ColourIndices(Loading* l) {
    const thumbnailer::PictureRows& s = l->shape;
    l->shape.palette = l->decoder.pal;
    thumbnailer::ColourTable(&l->shape, l->table);
    thumbnailer::SetLineColours(&l->filter, l->table);
    const auto width = static_cast<std::size_t>(s.width);
    if (l->replay) {
        // The image data again, now through the colours into the filter.
        TPCXDecoder again;
        StartPCXDecoderAt(&again, &l->decoder.header, 0, -1);
        TPCXInput in{l->data.data(), l->data.data() + l->data.size()};
        const auto stride = static_cast<std::size_t>(s.stride);
        for (int y = 0; y < s.height; ++y) {
            DecodePCXData(&again, &in, l->window.data(), width, width);
            SkipPCXData(&again, &in, static_cast<std::int64_t>(stride - width));
            if (thumbnailer::FilterRow(&l->filter, &s, l->window.data(),
                                       PixbufRow(l, l->rowsDone))) {
                ++l->rowsDone;
            }
        }
        std::vector<byte>().swap(l->data);
    } else if (l->shrunk) {
        for (int y = 0; y < s.height; ++y) {
            if (thumbnailer::FilterRow(&l->filter, &s,
                                       l->indices + static_cast<std::size_t>(y) * l->keep,
                                       PixbufRow(l, l->rowsDone))) {
                ++l->rowsDone;
            }
        }
    } else {
        // Lines shorter than the width read on into the lines after, as
        // the viewer draws them; past the image data, colour 0.
        const std::size_t stride = l->keep;
        if (stride < width) {
            const auto lsize = stride * static_cast<std::size_t>(s.height);
            for (int y = 0; y < s.height; ++y) {
                guchar* to = PixbufRow(l, y);
                for (std::size_t x = stride; x < width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * stride + x;
                    to[x] =
                        at < lsize ? PixbufRow(l, static_cast<int>(at / stride))[at % stride] : 0;
                }
            }
        }
        for (int y = 0; y < s.height; ++y) {
            thumbnailer::IndicesToColours(l->table, PixbufRow(l, y), PixbufRow(l, y), s.width);
        }
        l->rowsDone = s.height;
    }
    g_free(l->indices);
    l->indices = nullptr;
}

bool Keep(Loading* l, const byte* from, const byte* to) {
    try {
        l->kept.insert(l->kept.end(), from, to);
    } catch (const std::bad_alloc&) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    } catch (const std::length_error&) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    return true;
}

// A DCX file's first page, read as it comes: its header bytes [from,
// in->at) are kept until it is judged. Accepted, they are let go and the
// page goes on; refused (no picture, or one the module cannot show), the
// rest of the file is kept from the page on, for the pages after it.
// False when the page is not read on.
bool TakeFirstPageHeader(Loading* l, const byte* from, TPCXInput* in) {
    const TPCXDecoder* d = &l->decoder;
    if (!Keep(l, from, in->at)) {
        return false;
    }
    if (d->stage == kPCXStageHeader) {
        return true; // more header to come
    }
    thumbnailer::PictureRows shape;
    if (d->stage == kPCXStageData && thumbnailer::PictureShapeFromHeader(&shape, &d->header)) {
        l->dcxFirst = false;
        std::vector<byte>().swap(l->kept);
        return true;
    }
    l->dcxFirst = false;
    l->stage = Stage::DcxKept;
    Keep(l, in->at, in->end);
    in->at = in->end;
    return false;
}

// A piece of the PCX picture's bytes.
bool TakePageBytes(Loading* l, const byte* bytes, std::size_t n) {
    TPCXInput in{bytes, bytes + n};
    TPCXDecoder* d = &l->decoder;
    while (!l->stopped && l->stage == Stage::Page && PCXDecoderCanGoOn(d, &in)) {
        if (d->stage == kPCXStageHeader) {
            const byte* from = in.at;
            TakePCXHeader(d, &in);
            if (l->dcxFirst && !TakeFirstPageHeader(l, from, &in)) {
                return !l->stopped && l->stage != Stage::Failed;
            }
            if (d->stage == kPCXStageFailed) {
                return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
            }
            if (d->stage == kPCXStageData && !Prepare(l)) {
                return false;
            }
        } else if (d->stage == kPCXStageData && l->replay) {
            // Passed over now, kept for when the colours have come.
            const byte* from = in.at;
            SkipPCXData(d, &in, d->lsize);
            try {
                l->data.insert(l->data.end(), from, in.at);
            } catch (const std::bad_alloc&) {
                return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
            } catch (const std::length_error&) {
                return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
            }
        } else if (d->stage == kPCXStageData) {
            TakeData(l, &in);
        } else if (ColoursAfterData(l)) {
            TakePCXPalette(d, &in);
            if (d->stage == kPCXStageDone) {
                ColourIndices(l);
                l->stage = Stage::Done;
            }
        } else {
            l->stage = Stage::Done; // the colours after the data are not this picture's
        }
    }
    if (!ColoursAfterData(l) && d->stage >= kPCXStageMarker && d->stage != kPCXStageFailed) {
        l->stage = Stage::Done;
    }
    TellRows(l);
    return !l->stopped;
}

bool IsDcxStart(const byte b[4]) {
    const std::uint32_t number = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
    return number == kDCXNumber;
}

// The file's first bytes, until four tell what it is.
bool TakeStart(Loading* l, const byte** bytes, std::size_t* n) {
    while (l->startHeld < 4 && *n > 0) {
        l->start[l->startHeld++] = **bytes;
        ++*bytes;
        --*n;
    }
    if (l->startHeld < 4) {
        return true;
    }
    if (!l->page && IsDcxStart(l->start)) {
        l->stage = Stage::Dcx;
        try {
            l->kept.assign(l->start, l->start + 4);
        } catch (const std::bad_alloc&) {
            return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        }
        return true;
    }
    l->stage = Stage::Page;
    StartPCXDecoder(&l->decoder, -1);
    return TakePageBytes(l, l->start, 4);
}

// Passes over the bytes before the first page, then reads it as it comes.
bool SkipToFirstPage(Loading* l, const byte* bytes, std::size_t n) {
    const std::uint32_t firstAt = l->pages.offsets[0];
    const std::size_t skip = std::min<std::size_t>(n, firstAt - l->dcxAt);
    l->dcxAt += static_cast<std::uint32_t>(skip);
    if (l->dcxAt < firstAt) {
        return true;
    }
    l->stage = Stage::Page;
    l->dcxFirst = true;
    l->keptFrom = firstAt;
    StartPCXDecoder(&l->decoder, -1);
    return TakePageBytes(l, bytes + skip, n - skip);
}

// The table as far as it has come, once it is all there: its offsets in
// `pages` and where it ends, else 0.
std::size_t ReadTable(Loading* l) {
    const std::vector<byte>& t = l->kept;
    std::int16_t count = 0;
    for (std::size_t at = 4; at + 4 <= t.size(); at += 4) {
        const std::uint32_t offset =
            t[at] | t[at + 1] << 8 | t[at + 2] << 16 | static_cast<std::uint32_t>(t[at + 3]) << 24;
        if (offset == 0) {
            l->pages.count = count;
            l->pages.closed = 1;
            return at + 4;
        }
        l->pages.offsets[count++] = offset;
        if (count == kDCXMostPages) {
            l->pages.count = count;
            l->pages.closed = 0;
            return at + 4;
        }
    }
    return 0;
}

// Whether the first page can be read as it comes: it starts after the
// table and no page starts before it.
bool FirstPageAsItComes(const Loading* l, std::size_t tableEnd) {
    const TDCXPages& p = l->pages;
    if (p.count == 0 || p.offsets[0] < tableEnd) {
        return false;
    }
    return std::all_of(p.offsets, p.offsets + p.count,
                       [&](std::uint32_t offset) { return offset >= p.offsets[0]; });
}

// A DCX file's bytes: the table, then either the first page as it comes
// or (pages out of order) all of the file, kept.
bool TakeDcx(Loading* l, const byte* bytes, std::size_t n) {
    if (l->tableRead) {
        return Keep(l, bytes, bytes + n);
    }
    constexpr std::size_t kTableMost = 4 + 4 * kDCXMostPages;
    const std::size_t head = std::min(n, kTableMost - std::min(kTableMost, l->kept.size()));
    if (!Keep(l, bytes, bytes + head)) {
        return false;
    }
    const std::size_t tableEnd = ReadTable(l);
    if (tableEnd == 0) {
        return Keep(l, bytes + head, bytes + n);
    }
    l->tableRead = true;
    if (!FirstPageAsItComes(l, tableEnd)) {
        return Keep(l, bytes + head, bytes + n);
    }
    // The bytes past the table are this piece's last of `head`.
    const std::size_t past = l->kept.size() - tableEnd;
    std::vector<byte>().swap(l->kept);
    l->dcxStreamed = true;
    l->stage = Stage::DcxSkip;
    l->dcxAt = static_cast<std::uint32_t>(tableEnd);
    return SkipToFirstPage(l, bytes + head - past, n - head + past);
}

bool Take(Loading* l, const byte* bytes, std::size_t n) {
    if (l->stage == Stage::Start && !TakeStart(l, &bytes, &n)) {
        return false;
    }
    switch (l->stage) {
    case Stage::Dcx:
        return TakeDcx(l, bytes, n);
    case Stage::DcxSkip:
        return SkipToFirstPage(l, bytes, n);
    case Stage::DcxKept:
        return Keep(l, bytes, bytes + n);
    case Stage::Page:
        return TakePageBytes(l, bytes, n);
    case Stage::Failed:
        return false;
    default:
        return !l->stopped;
    }
}

// A page of the kept bytes read through, as the thumbnailer's search
// tries one: the header as the shape check takes it, then its image data.
struct KeptPages {
    const std::vector<byte>* bytes;
    std::uint32_t from; // the file offset of their first
};

TDCXPageRead TryKeptPage(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
    const auto* k = static_cast<const KeptPages*>(context);
    const std::size_t size = k->bytes->size();
    if (offset < k->from || offset - k->from >= size) {
        return kDCXPageRefused; // none of it is there
    }
    TPCXDecoder d;
    StartPCXDecoder(&d, -1);
    TPCXInput in{k->bytes->data() + (offset - k->from), k->bytes->data() + size};
    TakePCXHeader(&d, &in);
    thumbnailer::PictureRows shape;
    if (d.stage != kPCXStageData || !thumbnailer::PictureShapeFromHeader(&shape, &d.header)) {
        return kDCXPageRefused;
    }
    SkipPCXData(&d, &in, d.lsize);
    if (d.stage > kPCXStageData && d.stage != kPCXStageFailed) {
        return kDCXPageWhole; // past its image data
    }
    *fileEnd = static_cast<std::int64_t>(k->from) + static_cast<std::int64_t>(size);
    return kDCXPageCutShort;
}

bool EndPage(Loading* l);

// The first page was refused: the first page that reads whole of those
// from it on, from the bytes kept, as the search would find it in the
// whole file (no page starts before the first).
bool EndKeptPages(Loading* l) {
    std::vector<byte> file;
    file.swap(l->kept);
    KeptPages kept{&file, l->keptFrom};
    const std::int16_t k = FindWholeDCXPage(l->pages.offsets, l->pages.count, TryKeptPage, &kept);
    if (k < 0) {
        return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    }
    l->stage = Stage::Start;
    l->startHeld = 0;
    l->page = true;
    const std::size_t at = l->pages.offsets[k] - l->keptFrom;
    return Take(l, file.data() + at, file.size() - at) && EndPage(l);
}

// The end of the page's bytes.
bool EndPage(Loading* l) {
    if (l->stage == Stage::Failed) {
        return false;
    }
    if (l->stage == Stage::Start) {
        // Fewer than four bytes: a header cut short.
        l->stage = Stage::Page;
        StartPCXDecoder(&l->decoder, -1);
        TakePageBytes(l, l->start, static_cast<std::size_t>(l->startHeld));
    }
    if (l->stage == Stage::Page && l->dcxFirst) {
        // The file ended inside the first page's header: refused.
        EndPCXDecoder(&l->decoder);
        l->dcxFirst = false;
        l->stage = Stage::DcxKept;
        return EndKeptPages(l);
    }
    if (l->stage == Stage::Page) {
        TPCXDecoder* d = &l->decoder;
        // The rest of a run the last piece ended inside.
        TPCXInput none{nullptr, nullptr};
        while (!l->stopped && d->stage == kPCXStageData && PCXDecoderCanGoOn(d, &none)) {
            if (l->replay) {
                SkipPCXData(d, &none, d->lsize);
            } else {
                TakeData(l, &none);
            }
        }
        EndPCXDecoder(d);
        if (d->stage == kPCXStageFailed) {
            return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        }
        if (ColoursAfterData(l) && !l->stopped) {
            ColourIndices(l);
        }
        l->stage = Stage::Done;
        TellRows(l);
    }
    return l->stage == Stage::Done && !l->stopped;
}

// A DCX file is all there: its first page that reads whole, from the kept bytes.
bool EndDcx(Loading* l) {
    std::vector<byte> file;
    file.swap(l->kept);
    std::FILE* fp = fmemopen(file.data(), file.size(), "rb");
    if (fp == nullptr) {
        return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    long start = 0;
    const bool found = thumbnailer::SeekShownPicture(fp, &start);
    std::fclose(fp);
    if (!found) {
        return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    }
    l->stage = Stage::Start;
    l->startHeld = 0;
    l->page = true;
    const auto at = static_cast<std::size_t>(start);
    return Take(l, file.data() + at, file.size() - at) && EndPage(l);
}

void SetError(const Loading* l, GError** error) {
    // A file that is no picture: the decoder's reason, or the one the
    // search for a DCX file's page or the picture's shape left.
    char reason[256];
    if (l->dcxStreamed && l->pages.count != 1 && l->errorCode == GDK_PIXBUF_ERROR_CORRUPT_IMAGE) {
        // As the search tells a DCX file of several pages none of which
        // reads whole.
        TPCXFailure failure{};
        failure.reason = kPCXNoPage;
        SetLastPCXFailure(&failure);
    } else if (l->decoder.failure.reason != kPCXReadOK) {
        SetLastPCXFailureOfDecoder(&l->decoder.failure);
    }
    ModuleFailureText(LastPCXFailure(), reason, sizeof reason);
    g_set_error_literal(
        error, GDK_PIXBUF_ERROR, l->errorCode,
        l->errorCode == GDK_PIXBUF_ERROR_CORRUPT_IMAGE ? reason : ModuleMessage(kReadErrorText));
}

} // namespace

Loading* NewLoading(const LoadingCalls* calls) {
    auto* l = new (std::nothrow) Loading;
    if (l != nullptr) {
        l->calls = *calls;
        l->loader = PixbufLoaderOf(calls);
        if (l->loader != nullptr) {
            g_object_weak_ref(l->loader, LoaderGone, l);
        }
    }
    return l;
}

bool TakePiece(Loading* l, const guchar* piece, gsize size, GError** error) {
    if (l->stopped) {
        return false;
    }
    ++l->running;
    bool ok = false;
    try {
        ok = Take(l, piece, size);
    } catch (...) {
        Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    --l->running;
    if (l->releaseWhenDone) {
        // Closed or dropped from inside a handler: nothing more to say,
        // and gdk-pixbuf, told of a failure, would close its loader again.
        delete l;
        return true;
    }
    if (!ok && l->stage == Stage::Failed) {
        SetError(l, error);
    }
    return ok;
}

bool StopLoading(Loading* l, GError** error) {
    if (l->running > 0) {
        // Closed from inside the program's handler: the rest is not read,
        // and the state goes once the module's call returns.
        const bool complete = l->stage == Stage::Done;
        l->stopped = true;
        l->releaseWhenDone = true;
        if (!complete) {
            SetError(l, error);
        }
        return complete;
    }
    ++l->running;
    bool ok = false;
    try {
        if (l->stage == Stage::Dcx) {
            ok = EndDcx(l);
        } else if (l->stage == Stage::DcxSkip) {
            // The pages start past the end: the first has no header.
            StartPCXDecoder(&l->decoder, -1);
            EndPCXDecoder(&l->decoder);
            ok = Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        } else if (l->stage == Stage::DcxKept) {
            ok = EndKeptPages(l);
        } else {
            ok = EndPage(l);
        }
    } catch (...) {
        Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    --l->running;
    if (!ok && l->stage == Stage::Failed) {
        SetError(l, error);
    } else if (!ok && !l->releaseWhenDone) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            ModuleMessage(kReadErrorText));
    }
    delete l;
    return ok;
}

GdkPixbuf* LoadFilePicture(std::FILE* file, GError** error) {
    long start = 0;
    if (!thumbnailer::SeekShownPicture(file, &start)) {
        char reason[256];
        ModuleFailureText(LastPCXFailure(), reason, sizeof reason);
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
        return nullptr;
    }
    const LoadingCalls none{};
    Loading* l = NewLoading(&none);
    std::unique_ptr<byte[]> block(new (std::nothrow) byte[kFileBlock]);
    if (l == nullptr || block == nullptr) {
        delete l;
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            ModuleMessage(kReadErrorText));
        return nullptr;
    }
    l->page = true;
    bool ok = true;
    while (ok && l->stage != Stage::Done) {
        const std::size_t got = std::fread(block.get(), 1, kFileBlock, file);
        if (got == 0) {
            break;
        }
        ok = TakePiece(l, block.get(), got, error);
    }
    GdkPixbuf* pixbuf = ok && l->pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(l->pixbuf)) : nullptr;
    if (!ok) {
        delete l;
        return nullptr;
    }
    if (!StopLoading(l, error) && pixbuf != nullptr) {
        g_object_unref(pixbuf);
        pixbuf = nullptr;
    }
    return pixbuf;
}

} // namespace pixbuf_loader
