// The module's face: a loading made, given pieces and ended, and what the
// program does to its loader from inside its own handlers.
#include "pixbuf_loader/loading_state.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "messages/messages.h"
#include "messages/module_messages.h"

#include <dlfcn.h>

#include <new>
#include <stdexcept>
#include <vector>

namespace pixbuf_loader {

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

} // namespace

bool Fail(Loading* l, GdkPixbufError code) {
    if (l->stage != Stage::Failed) {
        l->errorCode = code;
        l->stage = Stage::Failed;
    }
    return false;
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

namespace {

void SetError(const Loading* l, GError** error) {
    // A file that is no picture: the decoder's reason, or the one the
    // search for a DCX file's page or the picture's shape left.
    char reason[256];
    if (l->decoder.failure.reason != kPCXReadOK) {
        SetLastPCXFailureOfDecoder(&l->decoder.failure);
    }
    if (l->dcxStreamed && l->errorCode == GDK_PIXBUF_ERROR_CORRUPT_IMAGE) {
        // As the search tells a DCX file none of whose pages reads whole.
        const TPCXFailure failure = NoWholeDCXPage(l->pages.count, LastPCXFailure());
        SetLastPCXFailure(&failure);
    }
    ModuleFailureText(LastPCXFailure(), reason, sizeof reason);
    g_set_error_literal(
        error, GDK_PIXBUF_ERROR, l->errorCode,
        l->errorCode == GDK_PIXBUF_ERROR_CORRUPT_IMAGE ? reason : ModuleMessage(kReadErrorText));
}

// A piece the program wrote from inside one of its handlers: kept, and
// taken once the piece being read is done, in the order written. Once the
// program has told the end of the file, there is nothing more to read.
bool QueuePiece(Loading* l, const guchar* piece, gsize size, GError** error) {
    if (!l->ending) {
        try {
            l->queued.insert(l->queued.end(), piece, piece + size);
            return true;
        } catch (const std::bad_alloc&) {
            Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        } catch (const std::length_error&) {
            Fail(l, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        }
    }
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        ModuleMessage(kReadErrorText));
    return false;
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
    if (l->running > 0) {
        return QueuePiece(l, piece, size, error);
    }
    ++l->running;
    bool ok = false;
    try {
        ok = Take(l, piece, size);
        while (ok && !l->stopped && !l->queued.empty()) {
            std::vector<byte> next;
            next.swap(l->queued);
            ok = Take(l, next.data(), next.size());
        }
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
    l->ending = true;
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
    // Closed again from inside a handler the close ran: the picture may
    // be all there by then.
    ok = ok || (l->stopped && l->stage == Stage::Done);
    if (!ok && l->stage == Stage::Failed) {
        SetError(l, error);
    } else if (!ok) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            ModuleMessage(kReadErrorText));
    }
    delete l;
    return ok;
}

} // namespace pixbuf_loader
