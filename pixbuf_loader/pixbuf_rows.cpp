// The pixbuf and its rows: the decoder's header gives the size, then the
// pixbuf, then its stored lines, a window of them at a time. Lines of
// pictures whose colours the header gives are unpacked and coloured into
// the pixbuf's rows (or through the band filter, pixel_rows/, into its
// smaller rows) as they come. A picture drawn as its bytes, whose colours
// follow its image data, has its indices put into the pixbuf's rows (or,
// shrunk, into one index a pixel beside it) and coloured in place once the
// colours have come.
#include "pixbuf_loader/loading_state.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace pixbuf_loader {
namespace {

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

guchar* PixbufRow(const Loading* l, int y) {
    return l->pixels + static_cast<std::size_t>(y) * l->rowstride;
}

// One stored line, `keep` bytes of it at `line`.
void TakeLine(Loading* l, const byte* line) {
    const pixel_rows::PictureRows& s = l->shape;
    const int y = l->nextLine++;
    if (ColoursAfterData(l)) {
        byte* to = l->shrunk ? l->indices + static_cast<std::size_t>(y) * l->keep : PixbufRow(l, y);
        std::memcpy(to, line, l->keep);
        return;
    }
    if (!l->shrunk) {
        guchar* to = PixbufRow(l, y);
        pixel_rows::UnpackStoredLine(&s, line, to);
        if (s.indexed) {
            pixel_rows::IndicesToColours(l->table, to, to, s.width);
        }
        l->rowsDone = y + 1;
        return;
    }
    if (pixel_rows::FilterStoredLine(&l->filter, &s, line, PixbufRow(l, l->rowsDone))) {
        ++l->rowsDone;
    }
}

} // namespace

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
    if (!pixel_rows::PictureShapeFromHeader(&l->shape, &l->decoder.header)) {
        return Fail(l, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    }
    const pixel_rows::PictureRows& s = l->shape;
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
            pixel_rows::StartLineFilter(&l->filter, &s, l->outWidth, l->outHeight,
                                        pixel_rows::FastestBandKernels());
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
        pixel_rows::ColourTable(&l->shape, l->table);
        pixel_rows::SetLineColours(&l->filter, l->table);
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

// Image data from the piece, into lines.
void TakeData(Loading* l) {
    const auto stride = static_cast<std::size_t>(l->shape.stride);
    if (l->windowLines > 0) {
        const std::size_t got = DecodePCXFrom(&l->decoder, &l->source, l->window.data() + l->held,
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
        l->lineAt +=
            DecodePCXFrom(&l->decoder, &l->source, l->window.data() + l->lineAt, want, want);
    } else {
        l->lineAt += static_cast<std::size_t>(
            SkipPCXFrom(&l->decoder, &l->source, static_cast<std::int64_t>(stride - l->lineAt)));
    }
    if (l->lineAt == stride) {
        TakeLine(l, l->window.data());
        l->lineAt = 0;
    }
}

// The colours of a picture drawn as its bytes have come (or are the grey
// ramp): its indices become colours, and all of it is told at once.
void ColourIndices(Loading* l) {
    const pixel_rows::PictureRows& s = l->shape;
    l->shape.palette = l->decoder.pal;
    pixel_rows::ColourTable(&l->shape, l->table);
    pixel_rows::SetLineColours(&l->filter, l->table);
    const auto width = static_cast<std::size_t>(s.width);
    if (l->replay) {
        // The image data again, now through the colours into the filter.
        TPCXDecoder again;
        StartPCXDecoderAt(&again, &l->decoder.header, 0, -1);
        TPCXSource kept = PCXMemorySource(l->data.data(), l->data.size(), 0);
        const auto stride = static_cast<std::size_t>(s.stride);
        for (int y = 0; y < s.height; ++y) {
            DecodePCXFrom(&again, &kept, l->window.data(), width, width);
            SkipPCXFrom(&again, &kept, static_cast<std::int64_t>(stride - width));
            if (pixel_rows::FilterRow(&l->filter, &s, l->window.data(),
                                      PixbufRow(l, l->rowsDone))) {
                ++l->rowsDone;
            }
        }
        std::vector<byte>().swap(l->data);
    } else if (l->shrunk) {
        for (int y = 0; y < s.height; ++y) {
            if (pixel_rows::FilterRow(&l->filter, &s,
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
            pixel_rows::IndicesToColours(l->table, PixbufRow(l, y), PixbufRow(l, y), s.width);
        }
        l->rowsDone = s.height;
    }
    g_free(l->indices);
    l->indices = nullptr;
}

} // namespace pixbuf_loader
