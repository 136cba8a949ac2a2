// The stages: the first four bytes tell a DCX file from a PCX file; a PCX
// file (or the page chosen of a DCX file) goes through the decoder, whose
// header gives the size, then the pixbuf, then its stored lines, a window
// of them at a time. Lines of pictures whose colours the header gives are
// unpacked and coloured into the pixbuf's rows (or through the
// thumbnailer's band filter into its smaller rows) as they come. A picture drawn as its bytes,
// whose colours follow its image data, has its indices put into the pixbuf's rows (or, shrunk, into
// one index a pixel beside it) and coloured in place once the colours have come.
//
// A DCX file's pages may be anywhere, in any order, and the first that
// reads whole is shown: which one is known only at its end, so its bytes
// are kept as they come and the page is looked for when the file is all
// there.
#include "pixbuf_loader/loading.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "pcx/blocks.h"
#include "pcx/dcx.h"
#include "pcx/decoder.h"
#include "thumbnailer/line_filter.h"
#include "thumbnailer/picture_rows.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace pixbuf_loader {

const char* const kReadErrorText = "Erro na leitura do arquivo.";

namespace {

// Stored lines of up to this many bytes are decoded a window at a time;
// longer ones (only pictures drawn as their bytes have them) a line at a
// time, their bytes past the width passed over.
constexpr std::size_t kWindowLinesUpTo = 512 * 1024;
constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kFileBlock = 64 * 1024;

enum class Stage { Start, Dcx, Page, Done, Failed };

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
    std::vector<byte> kept; // a DCX file's bytes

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

// A piece of the PCX picture's bytes.
bool TakePageBytes(Loading* l, const byte* bytes, std::size_t n) {
    TPCXInput in{bytes, bytes + n};
    TPCXDecoder* d = &l->decoder;
    while (!l->stopped && l->stage == Stage::Page && PCXDecoderCanGoOn(d, &in)) {
        if (d->stage == kPCXStageHeader) {
            TakePCXHeader(d, &in);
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

bool Take(Loading* l, const byte* bytes, std::size_t n) {
    if (l->stage == Stage::Start && !TakeStart(l, &bytes, &n)) {
        return false;
    }
    switch (l->stage) {
    case Stage::Dcx:
        try {
            l->kept.insert(l->kept.end(), bytes, bytes + n);
        } catch (const std::bad_alloc&) {
            return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        } catch (const std::length_error&) {
            return Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        }
        return true;
    case Stage::Page:
        return TakePageBytes(l, bytes, n);
    case Stage::Failed:
        return false;
    default:
        return !l->stopped;
    }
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
    g_set_error_literal(error, GDK_PIXBUF_ERROR, l->errorCode, kReadErrorText);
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
        ok = l->stage == Stage::Dcx ? EndDcx(l) : EndPage(l);
    } catch (...) {
        Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
    }
    --l->running;
    if (!ok && l->stage == Stage::Failed) {
        SetError(l, error);
    } else if (!ok && !l->releaseWhenDone) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            kReadErrorText);
    }
    delete l;
    return ok;
}

GdkPixbuf* LoadFilePicture(std::FILE* file, GError** error) {
    long start = 0;
    if (!thumbnailer::SeekShownPicture(file, &start)) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            kReadErrorText);
        return nullptr;
    }
    const LoadingCalls none{};
    Loading* l = NewLoading(&none);
    std::unique_ptr<byte[]> block(new (std::nothrow) byte[kFileBlock]);
    if (l == nullptr || block == nullptr) {
        delete l;
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            kReadErrorText);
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
