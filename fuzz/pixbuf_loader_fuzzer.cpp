// Arbitrary bytes through the gdk-pixbuf module's incremental way, in
// pieces of random sizes, held to its whole-file way over the same bytes:
// both give the same pixels, or both an error in gdk-pixbuf's domain; the
// program is told the size once, the pixbuf once, then its rows in order;
// a smaller size asked is the size given.
//
// Input: the file, then a byte that seeds the pieces' sizes, then one for
// the size asked: 0 the picture's own, otherwise its longer side fitted to
// that. Pictures of more than 4 million pixels are left to the tests.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "pcx/pcx.h"
#include "pixel_rows/shrink_shape.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

constexpr std::int64_t kMostPixels = 4 << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pixbuf_loader_fuzzer: %s\n", what);
    std::abort();
}

struct Told {
    int askedWidth = 0; // 0: the picture's own size
    int askedHeight = 0;
    int sizes = 0;
    int prepared = 0;
    int nextRow = 0;
    GdkPixbuf* pixbuf = nullptr;
};

void OnSize(int* width, int* height, gpointer data) {
    auto* t = static_cast<Told*>(data);
    ++t->sizes;
    if (t->prepared != 0) {
        Fail("the size was asked after the pixbuf was made");
    }
    if (t->askedWidth > 0) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        pixel_rows::FitSize(*width, *height, t->askedWidth, &w, &h);
        *width = w;
        *height = h;
        t->askedWidth = w;
        t->askedHeight = h;
    }
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
    auto* t = static_cast<Told*>(data);
    ++t->prepared;
    // Held as GdkPixbufLoader holds it: the module lets go at stop_load.
    t->pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
    if (t->sizes != 1) {
        Fail("the pixbuf came without the size asked once");
    }
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    auto* t = static_cast<Told*>(data);
    if (t->prepared != 1 || pixbuf != t->pixbuf || x != 0 || y != t->nextRow ||
        width != gdk_pixbuf_get_width(pixbuf) || height <= 0 ||
        y + height > gdk_pixbuf_get_height(pixbuf)) {
        Fail("rows told out of order or outside the pixbuf");
    }
    t->nextRow = y + height;
}

// The pixels, or empty; the error is checked and dropped.
std::vector<std::uint8_t> Pixels(GdkPixbuf* pixbuf, GError* error) {
    if (pixbuf == nullptr) {
        if (error == nullptr || error->domain != GDK_PIXBUF_ERROR ||
            (error->code != GDK_PIXBUF_ERROR_CORRUPT_IMAGE &&
             error->code != GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)) {
            Fail("no picture and no error of gdk-pixbuf's kinds");
        }
        g_error_free(error);
        return {};
    }
    if (error != nullptr) {
        Fail("a picture and an error");
    }
    if (gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_has_alpha(pixbuf)) {
        Fail("not an RGB pixbuf without alpha");
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        rgb.insert(rgb.end(), row, row + 3 * width);
    }
    return rgb;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t fileSize = size - 2;
    unsigned seed = data[fileSize];
    const int asked = data[fileSize + 1];
    std::vector<std::uint8_t> file(data, data + fileSize);
    if (fileSize >= 128) {
        TPCXHeader h;
        std::memcpy(&h, data, 128);
        const TPCX record{h, {}, nullptr};
        if (std::int64_t{PCXWidth(&record)} * PCXHeight(&record) > kMostPixels) {
            return 0;
        }
    }
    static GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        fill_vtable(&m);
        return m;
    }();

    // The whole file from a stream.
    std::FILE* fp = fmemopen(file.data(), file.size(), "rb");
    GError* error = nullptr;
    GdkPixbuf* whole = module.load(fp, &error);
    std::fclose(fp);
    const std::vector<std::uint8_t> wholePixels = Pixels(whole, error);

    // The same bytes pushed in pieces of 1 to 64 bytes, or to 64 KiB.
    Told told;
    told.askedWidth = asked;
    error = nullptr;
    gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &told, &error);
    if (context == nullptr) {
        Fail("begin_load failed");
    }
    const unsigned largest = seed & 1 ? 65536 : 64;
    bool going = true;
    for (std::size_t at = 0; at < fileSize && going;) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (seed >> 8) % largest, fileSize - at);
        going = module.load_increment(context, file.data() + at, static_cast<guint>(piece),
                                      &error) != FALSE;
        at += piece;
    }
    if (!going) {
        GError* ignored = nullptr;
        module.stop_load(context, &ignored);
        g_clear_error(&ignored);
    } else {
        going = module.stop_load(context, &error) != FALSE;
    }
    GdkPixbuf* pushed = going ? told.pixbuf : nullptr;
    if (!going && told.pixbuf != nullptr) {
        g_object_unref(told.pixbuf);
    }
    const std::vector<std::uint8_t> pushedPixels = Pixels(pushed, going ? nullptr : error);
    if ((whole != nullptr) != (pushed != nullptr)) {
        Fail(whole != nullptr ? "pieces fail where the whole file reads"
                              : "pieces read where the whole file fails");
    }
    if (whole != nullptr) {
        if (told.nextRow != gdk_pixbuf_get_height(pushed)) {
            Fail("not every row was told");
        }
        const bool shrunk = asked > 0 && (told.askedWidth < gdk_pixbuf_get_width(whole) ||
                                          told.askedHeight < gdk_pixbuf_get_height(whole));
        if (shrunk) {
            if (gdk_pixbuf_get_width(pushed) != told.askedWidth ||
                gdk_pixbuf_get_height(pushed) != told.askedHeight) {
                Fail("the size asked is not the size given");
            }
        } else if (pushedPixels != wholePixels ||
                   gdk_pixbuf_get_width(pushed) != gdk_pixbuf_get_width(whole)) {
            Fail("pieces give other pixels than the whole file");
        }
        g_object_unref(whole);
        g_object_unref(pushed);
    }
    return 0;
}
