#include "pixbuf_loader/picture_pixbuf.h"

#include "messages/module_messages.h"
#include "thumbnailer/box_filter.h"
#include "thumbnailer/picture_rows.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace pixbuf_loader {

const char* const kReadErrorText = "Erro na leitura do arquivo.";

namespace {

struct Reading {
    thumbnailer::PictureRows rows;
    TColor table[256];
    std::vector<byte> row; // one picture row in red, green and blue (when shrunk)
};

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

bool ReadFullSize(Reading* r, GdkPixbuf* pixbuf, PictureCalls* calls) {
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (int y = 0; y < r->rows.height; ++y) {
        guchar* row = pixels + static_cast<std::size_t>(y) * stride;
        if (!thumbnailer::ReadPictureRow(&r->rows, row)) {
            // What was read of the row is not its colours yet.
            std::memset(row, 0, 3 * static_cast<std::size_t>(r->rows.width));
            return false;
        }
        if (r->rows.indexed) {
            thumbnailer::IndicesToColours(r->table, row, row, r->rows.width);
        }
        calls->RowsDone(y + 1);
    }
    return true;
}

bool ReadShrunk(Reading* r, GdkPixbuf* pixbuf, PictureCalls* calls) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    thumbnailer::BoxFilter filter;
    thumbnailer::StartBoxFilter(&filter, r->rows.width, r->rows.height, width, height);
    r->row.resize(3 * static_cast<std::size_t>(r->rows.width));
    int done = 0;
    for (int y = 0; y < r->rows.height; ++y) {
        if (!thumbnailer::ReadPictureRow(&r->rows, r->row.data())) {
            return false;
        }
        if (r->rows.indexed) {
            thumbnailer::IndicesToColours(r->table, r->row.data(), r->row.data(), r->rows.width);
        }
        if (thumbnailer::AddRow(&filter, r->row.data(),
                                pixels + static_cast<std::size_t>(done) * stride)) {
            calls->RowsDone(++done);
        }
    }
    return true;
}

// A file it cannot show: the code, and the reader's reason for a file
// that is no picture.
void SetError(GError** error, GdkPixbufError code) {
    char reason[256];
    ModuleFailureText(reason, sizeof reason);
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code,
                        code == GDK_PIXBUF_ERROR_CORRUPT_IMAGE ? reason : kReadErrorText);
}

GdkPixbuf* Read(Reading* r, std::FILE* fp, PictureCalls* calls, GError** error) {
    if (!thumbnailer::OpenPictureRows(&r->rows, fp)) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        return nullptr;
    }
    calls->Opened();
    thumbnailer::ColourTable(&r->rows, r->table);
    int width = r->rows.width;
    int height = r->rows.height;
    calls->ChooseSize(&width, &height);
    if (width <= 0 || height <= 0) {
        // The program wanted the size alone.
        SetError(error, GDK_PIXBUF_ERROR_FAILED);
        return nullptr;
    }
    // Only shrinking is done here; a larger size (or a larger side) is
    // left to the program's own scaling of the full-size picture.
    const bool shrunk = width <= r->rows.width && height <= r->rows.height &&
                        (width < r->rows.width || height < r->rows.height);
    if (!shrunk) {
        width = r->rows.width;
        height = r->rows.height;
    }
    GdkPixbuf* pixbuf = NewBlackPixbuf(width, height);
    if (pixbuf == nullptr) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        return nullptr;
    }
    calls->Prepared(pixbuf);
    bool read = false;
    try {
        read = shrunk ? ReadShrunk(r, pixbuf, calls) : ReadFullSize(r, pixbuf, calls);
    } catch (...) {
        g_object_unref(pixbuf);
        throw;
    }
    if (!read) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        g_object_unref(pixbuf);
        return nullptr;
    }
    return pixbuf;
}

} // namespace

GdkPixbuf* ReadPicturePixbuf(std::FILE* fp, PictureCalls* calls, GError** error) {
    // The rows' own buffers (a stored line, the reader's block) come from
    // the C++ heap; a header whose lines cannot be had is a memory error.
    try {
        auto r = std::make_unique<Reading>();
        return Read(r.get(), fp, calls, error);
    } catch (const std::bad_alloc&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        return nullptr;
    } catch (const std::length_error&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
        return nullptr;
    }
}

} // namespace pixbuf_loader
