// The gdk-pixbuf module's reading of a picture, through gdk-pixbuf itself
// (a loaders.cache that holds the built module): a GdkPixbufLoader handed
// the file in pieces, and gdk_pixbuf_new_from_file. Its pixels row by
// row, or the text of its error.
#pragma once

#include "pcx_readers.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <string>

namespace testing_pcx {

// The module's readings carry the text the program is given instead of a
// failure record.
struct PixbufReading {
    Reading read;
    std::string error;
};

inline void UseTheBuiltModule() {
    static const bool set = setenv("GDK_PIXBUF_MODULE_FILE", VISTELO_PIXBUF_CACHE, 1) == 0;
    EXPECT_TRUE(set);
}

inline PixbufReading FromPixbuf(GdkPixbuf* pixbuf, GError* error) {
    PixbufReading r;
    if (pixbuf == nullptr) {
        r.error = error != nullptr ? error->message : "(no error)";
        g_clear_error(&error);
        return r;
    }
    g_clear_error(&error);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        r.read.pixels.insert(r.read.pixels.end(), row, row + 3 * width);
    }
    r.read.whole = true;
    return r;
}

// A GdkPixbufLoader for the "pcx" type, fed `piece` bytes at a time.
inline PixbufReading ByPixbufLoader(const Bytes& file, std::size_t piece) {
    UseTheBuiltModule();
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcx", &error);
    if (loader == nullptr) {
        ADD_FAILURE() << "no loader for pcx: " << (error ? error->message : "");
        g_clear_error(&error);
        return {};
    }
    bool written = true;
    for (std::size_t at = 0; at < file.size() && written; at += piece) {
        written = gdk_pixbuf_loader_write(loader, file.data() + at,
                                          std::min(piece, file.size() - at), &error);
    }
    // After a failed write the loader is closed already.
    const bool closed = written && gdk_pixbuf_loader_close(loader, &error);
    GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    PixbufReading r = FromPixbuf(pixbuf, error);
    g_object_unref(loader);
    return r;
}

// The module's FILE* way. Not under AddressSanitizer: many loads of it in
// one process make LeakSanitizer's own thread fail at the exit (its pieces
// are held to this way there by pixbuf_loader_test.cpp).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true; // GCC
#elif defined(__has_feature)
inline constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer); // clang
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

inline bool ByPixbufFileHere() {
    return !kUnderAddressSanitizer;
}

inline PixbufReading ByPixbufFile(const Bytes& file) {
    UseTheBuiltModule();
    const std::string path = WriteFileOfThisRun(file);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    PixbufReading r = FromPixbuf(pixbuf, error);
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    std::remove(path.c_str());
    return r;
}

} // namespace testing_pcx
