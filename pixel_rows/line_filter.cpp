/*
 * Turns each picture line, stored or already unpacked, into palette indices or separate red, green
 * and blue planes, and passes it to the band filter, whose answer tells whether an output row is
 * complete. StartLineFilter comes first, since it sizes the row buffers, and for indexed pictures
 * SetLineColours must precede the first row, because colours are looked up as a row is added to
 * the sums. The band filter counts the rows itself, so they must arrive once each, from the top
 * down.
 */
#include "pixel_rows/line_filter.h"

#include "convert/indexed.h"

#include <bit>
#include <cstring>

namespace pixel_rows {

namespace {

// For every byte of a bit plane, its eight bits as eight bytes of 0 or 1,
// the top bit first in memory.
struct TBitSpread {
    std::uint64_t bytes[256];
};
constexpr TBitSpread MakeBitSpread() {
    TBitSpread t{};
    for (int b = 0; b < 256; ++b) {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) {
            // Byte k in memory is the k-th lowest of the word on little-endian machines and the
            // k-th highest on others. For b = 0xA0 the bytes in memory read 1, 0, 1, 0, 0, 0, 0, 0
            // on both.
            const int at = std::endian::native == std::endian::little ? k : 7 - k;
            v |= std::uint64_t((b >> (7 - k)) & 1) << (8 * at);
        }
        t.bytes[b] = v;
    }
    return t;
}
constexpr TBitSpread kBitSpread = MakeBitSpread();

// UnpackBitPlanes for one line, eight pixels at a time: `out` has room for
// the width rounded up to a multiple of 8.
void SpreadBitPlanes(const byte* line, std::int32_t width, std::int32_t bytesPerLine, int planes,
                     byte* out) {
    const std::int32_t bytes = (width + 7) / 8;
    for (std::int32_t i = 0; i < bytes; ++i) {
        std::uint64_t v = 0;
        // Pixels past the end of a short line get index 0.
        if (i < bytesPerLine) {
            for (int p = 0; p < planes; ++p) {
                // Plane p supplies bit p of all eight indices at once: a pixel set in planes 0 and
                // 2 gets 1 + 4 = 5. Each byte is 0 or 1, so shifts below 8 never spill into a
                // neighbour.
                v |= kBitSpread.bytes[line[p * bytesPerLine + i]] << p;
            }
        }
        std::memcpy(out + 8 * i, &v, 8);
    }
}

} // namespace

const BandKernels* FastestBandKernels() {
    const BandKernels* sets[kMaxBandKernels];
    // The plain set is always there, so the count is at least 1, and the fastest set comes last.
    return sets[BandKernelsHere(sets) - 1];
}

void StartLineFilter(LineFilter* f, const PictureRows* shape, std::int32_t outWidth,
                     std::int32_t outHeight, const BandKernels* kernels) {
    StartBandFilter(&f->filter, shape->width, shape->height, outWidth, outHeight, kernels);
    // SpreadBitPlanes writes whole groups of eight, so a width of 10 needs 16 bytes.
    f->indices.resize(static_cast<std::size_t>(shape->width + 7) / 8 * 8);
    if (!shape->indexed) {
        f->planes.resize(3 * static_cast<std::size_t>(shape->width));
    }
}

void SetLineColours(LineFilter* f, const TColor table[256]) {
    for (int i = 0; i < 256; ++i) {
        f->colours.red[i] = table[i].red;
        f->colours.green[i] = table[i].green;
        f->colours.blue[i] = table[i].blue;
    }
}

bool FilterStoredLine(LineFilter* f, const PictureRows* shape, const byte* line, byte* out) {
    const TPCXHeader* h = &shape->header;
    if (shape->kind == kTrueColour) {
        // The planes lie one after another, BytesPerLine apart; AddPlaneRow ignores padding beyond
        // the width and leaves black what a shorter plane lacks.
        const byte* colour[3] = {line, line + h->BytesPerLine, line + 2 * h->BytesPerLine};
        return AddPlaneRow(&f->filter, colour, h->BytesPerLine, out);
    }
    if (shape->kind == kTrueColourBGR) {
        const auto width = static_cast<std::size_t>(shape->width);
        f->planes.resize(3 * width);
        SplitBGRLine(line, h->BytesPerLine, shape->width, f->planes.data());
        const byte* colour[3] = {f->planes.data(), f->planes.data() + width,
                                 f->planes.data() + 2 * width};
        return AddPlaneRow(&f->filter, colour, shape->width, out);
    }
    if (shape->kind == kBitPlanes) {
        SpreadBitPlanes(line, shape->width, h->BytesPerLine, h->NPlanes, f->indices.data());
        return AddIndexRow(&f->filter, f->indices.data(), &f->colours, out);
    }
    if (shape->kind == kPacked) {
        const TPlanes planes{line, shape->width, 1, h->BytesPerLine, h->NPlanes};
        UnpackPackedPixels(&planes, h->BitsPerPixel, f->indices.data());
        return AddIndexRow(&f->filter, f->indices.data(), &f->colours, out);
    }
    // The other kinds store indices directly, so the line is used in place and must hold at least
    // `width` bytes.
    return AddIndexRow(&f->filter, line, &f->colours, out);
}

bool FilterRow(LineFilter* f, const PictureRows* shape, const byte* row, byte* out) {
    if (shape->indexed) {
        return AddIndexRow(&f->filter, row, &f->colours, out);
    }
    const auto width = static_cast<std::size_t>(shape->width);
    // The band filter adds one plane at a time, so the interleaved colours are split first, into
    // the room StartLineFilter made for pictures that are not indexed.
    byte* red = f->planes.data();
    byte* green = red + width;
    byte* blue = green + width;
    for (std::size_t x = 0; x < width; ++x) {
        red[x] = row[3 * x];
        green[x] = row[3 * x + 1];
        blue[x] = row[3 * x + 2];
    }
    const byte* planes[3] = {red, green, blue};
    return AddPlaneRow(&f->filter, planes, shape->width, out);
}

} // namespace pixel_rows
