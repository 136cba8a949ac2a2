// A picture drawn as its bytes takes its colours from after the image
// data. Instead of reading all of it once for them, the colours are taken
// from where they are in nearly every file, its last 769 bytes, and the
// thumbnail is kept in memory until the image data has been read and the
// colours after it are known: when they are the ones taken, it is written;
// otherwise the picture is read again with them. A thumbnail too large to
// keep is written as it is made, after a first reading for the colours.
#include "thumbnailer/fast_shrink.h"

#include "convert/indexed.h"
#include "pcx/pcx_rows.h"
#include "thumbnailer/band_filter.h"
#include "thumbnailer/png_file.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace thumbnailer {

namespace {

// Thumbnails of up to this many bytes are kept until their colours are
// known.
constexpr std::size_t kKeptAtMost = 4 * 1024 * 1024;
constexpr int kPaletteMarker = 12;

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
        if (i < bytesPerLine) {
            for (int p = 0; p < planes; ++p) {
                v |= kBitSpread.bytes[line[p * bytesPerLine + i]] << p;
            }
        }
        std::memcpy(out + 8 * i, &v, 8);
    }
}

struct Shrinking {
    TPCXRows rows;
    std::vector<byte> window;
    std::vector<byte> indices; // one row unpacked
    std::vector<byte> shrunk;  // output rows: one, or all of them
    BandFilter filter;
    ColourPlanes colours;
    TColor table[256];
    PngFile png;
};

void SplitColours(const TPalette& palette, ColourPlanes* planes, TColor table[256]) {
    for (int i = 0; i < 256; ++i) {
        const TColor c = i < palette.count ? palette.entries[i] : TColor{0, 0, 0};
        table[i] = c;
        planes->red[i] = c.red;
        planes->green[i] = c.green;
        planes->blue[i] = c.blue;
    }
}

// The colours in the file's last 769 bytes when they start with the
// marker, else the grey ramp the reader gives a picture without them.
void LikelyColours(std::FILE* in, TPalette* palette) {
    byte tail[769];
    if (std::fseek(in, -769, SEEK_END) == 0 &&
        std::fread(tail, 1, sizeof tail, in) == sizeof tail && tail[0] == kPaletteMarker) {
        std::memcpy(palette->entries, tail + 1, 768);
        palette->count = 256;
    } else {
        for (int i = 0; i < 256; ++i) {
            palette->entries[i] =
                TColor{static_cast<byte>(i), static_cast<byte>(i), static_cast<byte>(i)};
        }
        palette->count = 256;
    }
    std::clearerr(in);
}

bool SamePalette(const TPalette& a, const TPalette& b) {
    return a.count == b.count &&
           std::memcmp(a.entries, b.entries, sizeof(TColor) * static_cast<std::size_t>(a.count)) ==
               0;
}

// Where a finished output row goes: the PNG, or its place in `shrunk`.
struct Sink {
    bool keep;
    std::int32_t rowsMade;
};

// One reading of the image data from the start of `in`: shrunk in the
// colours of `palette` when `shrink` is set (each output row to the PNG or
// kept), and the colours after the data into `after`.
Outcome Read(Shrinking* s, const PictureRows* shape, std::FILE* in, int chunkLoop, bool shrink,
             Sink* sink, TPalette* after) {
    if (std::fseek(in, 0, SEEK_SET) != 0) {
        return Outcome::ReadError;
    }
    std::clearerr(in);
    TPCXRows* r = &s->rows;
    if (!OpenPCXRows(r, in, chunkLoop)) {
        return Outcome::ReadError;
    }
    StartPCXRows(r, shape->stride, s->window.data());
    const TPCXHeader* h = &r->header;
    const std::int32_t outRow = 3 * s->filter.outWidth;
    const TPlanes planes{nullptr, shape->width, 1, h->BytesPerLine, h->NPlanes};
    for (std::int32_t y = 0; y < shape->height; ++y) {
        const byte* line = NextPCXRow(r);
        if (line == nullptr) {
            return Outcome::ReadError;
        }
        if (!shrink) {
            continue;
        }
        byte* out = s->shrunk.data() + (sink->keep ? std::size_t(sink->rowsMade) * outRow : 0);
        bool made = false;
        if (shape->kind == kTrueColour) {
            const byte* colour[3] = {line, line + h->BytesPerLine, line + 2 * h->BytesPerLine};
            made = AddPlaneRow(&s->filter, colour, h->BytesPerLine, out);
        } else if (shape->kind == kBitPlanes) {
            SpreadBitPlanes(line, shape->width, h->BytesPerLine, h->NPlanes, s->indices.data());
            made = AddIndexRow(&s->filter, s->indices.data(), &s->colours, out);
        } else if (shape->kind == kPacked) {
            TPlanes these = planes;
            these.bits = line;
            UnpackPackedPixels(&these, h->BitsPerPixel, s->indices.data());
            made = AddIndexRow(&s->filter, s->indices.data(), &s->colours, out);
        } else {
            made = AddIndexRow(&s->filter, line, &s->colours, out);
        }
        if (made) {
            ++sink->rowsMade;
            if (!sink->keep && !WritePngRow(&s->png, out)) {
                return Outcome::WriteError;
            }
        }
    }
    if (after != nullptr) {
        ReadPCXRowsPalette(r, after);
    }
    return Outcome::Written;
}

Outcome Shrink(Shrinking* s, const PictureRows* shape, std::FILE* in, std::int32_t outWidth,
               std::int32_t outHeight, std::FILE* out, int way) {
    const BandKernels* sets[kMaxBandKernels];
    const int ways = BandKernelsHere(sets);
    const int which = way >= 0 && way < ways ? way : ways - 1;
    // The plain way decodes with the plain chunk loop too.
    const int chunkLoop = which == 0 ? 0 : -1;
    StartBandFilter(&s->filter, shape->width, shape->height, outWidth, outHeight, sets[which]);
    s->window.resize(PCXRowsWindowBytes(shape->stride));
    if (shape->kind == kPacked || shape->kind == kBitPlanes) {
        s->indices.resize(static_cast<std::size_t>(shape->width + 7) / 8 * 8);
    }
    const std::size_t outBytes = std::size_t(3) * outWidth * outHeight;
    TPalette palette = shape->palette;
    Sink sink{false, 0};
    if (shape->coloursAfterData) {
        if (outBytes <= kKeptAtMost) {
            LikelyColours(in, &palette);
            sink.keep = true;
        } else if (Outcome o = Read(s, shape, in, chunkLoop, false, &sink, &palette);
                   o != Outcome::Written) {
            return o;
        }
    }
    s->shrunk.resize(sink.keep ? outBytes : std::size_t(3) * outWidth);
    SplitColours(palette, &s->colours, s->table);
    const PngShape png{outWidth, outHeight, false, 8, s->table, 256};
    if (!sink.keep) {
        if (!StartPng(&s->png, out, png)) {
            return Outcome::WriteError;
        }
        CompressFaster(&s->png);
    }
    TPalette after{};
    Outcome o = Read(s, shape, in, chunkLoop, true, &sink, sink.keep ? &after : nullptr);
    if (o != Outcome::Written || !sink.keep) {
        return o;
    }
    if (!SamePalette(palette, after)) {
        // Not the colours taken: once more with those after the data.
        SplitColours(after, &s->colours, s->table);
        StartBandFilter(&s->filter, shape->width, shape->height, outWidth, outHeight, sets[which]);
        sink.rowsMade = 0;
        o = Read(s, shape, in, chunkLoop, true, &sink, nullptr);
        if (o != Outcome::Written) {
            return o;
        }
    }
    if (!StartPng(&s->png, out, png)) {
        return Outcome::WriteError;
    }
    CompressFaster(&s->png);
    for (std::int32_t y = 0; y < outHeight; ++y) {
        if (!WritePngRow(&s->png, s->shrunk.data() + std::size_t(y) * 3 * outWidth)) {
            return Outcome::WriteError;
        }
    }
    return Outcome::Written;
}

} // namespace

int ShrinkWays() {
    const BandKernels* sets[kMaxBandKernels];
    return BandKernelsHere(sets);
}

bool ShrinksFast(const PictureRows* shape) {
    return !(shape->coloursAfterData && shape->stride < shape->width);
}

Outcome ShrinkFast(const PictureRows* shape, std::FILE* in, std::int32_t outWidth,
                   std::int32_t outHeight, std::FILE* out, int way) {
    auto s = std::make_unique<Shrinking>();
    Outcome o = Shrink(s.get(), shape, in, outWidth, outHeight, out, way);
    if (o == Outcome::Written && !FinishPng(&s->png)) {
        o = Outcome::WriteError;
    }
    ReleasePng(&s->png);
    return o;
}

} // namespace thumbnailer
