// A picture read from a FILE*: the page shown found first, then the file
// read in blocks by the reader's byte source and handed over as pieces are.
#include "pixbuf_loader/loading_state.h"

#include "messages/messages.h"
#include "messages/module_messages.h"

#include <memory>
#include <new>

namespace pixbuf_loader {
namespace {

constexpr std::size_t kFileBlock = 64 * 1024;

} // namespace

GdkPixbuf* LoadFilePicture(std::FILE* file, GError** error) {
    long start = 0;
    if (!pixel_rows::SeekShownPicture(file, &start)) {
        char reason[256];
        ModuleFailureText(LastPCXFailure(), reason, sizeof reason);
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
        return nullptr;
    }
    // With no calls set, NewLoading finds no loader to watch, so the state is released only by
    // this function or by StopLoading.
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
    TPCXSource stream = PCXStreamSource(file, block.get(), kFileBlock, 0);
    bool ok = true;
    while (ok && l->stage != Stage::Done) {
        const std::int64_t got =
            ReadPCXSource(&stream, block.get(), static_cast<std::int64_t>(kFileBlock));
        // The end of the file and a failed read both stop here; StopLoading then judges whether
        // the picture is complete.
        if (got <= 0) {
            break;
        }
        ok = TakePiece(l, block.get(), static_cast<gsize>(got), error);
    }
    // The reference is taken before StopLoading, which deletes the state and with it the state's
    // own reference to the pixbuf.
    GdkPixbuf* pixbuf = ok && l->pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(l->pixbuf)) : nullptr;
    // TakePiece has already set `error`, so the state is deleted directly: StopLoading would set
    // it a second time.
    if (!ok) {
        delete l;
        return nullptr;
    }
    // StopLoading has released `l` whatever it returns. On failure the extra reference is dropped,
    // so the caller gets null with `error` and no partly filled pixbuf.
    if (!StopLoading(l, error) && pixbuf != nullptr) {
        g_object_unref(pixbuf);
        pixbuf = nullptr;
    }
    return pixbuf;
}

} // namespace pixbuf_loader
