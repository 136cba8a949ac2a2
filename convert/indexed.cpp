#include "convert/indexed.h"

namespace {

// The 16 colours of the CGA and of the EGA's default palette, by their
// IRGB number: the low eight at two thirds of full strength (brown, where
// dark yellow would be, has its green halved by the monitor), the high
// eight a third brighter in every component.
constexpr TColor kStandardColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The byte at `i` of a plane's line, 0 past the end of the stored line.
byte LineByte(const byte* line, std::int32_t i, std::int32_t bytesPerLine) {
    return i < bytesPerLine ? line[i] : byte{0};
}

TColor HeaderEntry(const TPCXHeader* h, int i) {
    return TColor{h->Colormap[3 * i], h->Colormap[3 * i + 1], h->Colormap[3 * i + 2]};
}

bool SameColour(TColor a, TColor b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Version 3 means "no palette information"; a colour map of zeros is what
// writers that know nothing of palettes leave there.
bool HeaderHasColours(const TPCXHeader* h) {
    if (h->Version == 3) {
        return false;
    }
    for (byte b : h->Colormap) {
        if (b != 0) {
            return true;
        }
    }
    return false;
}

// Four different colours in the colour map: a writer that stores the
// picture's colours as they look rather than the adapter's settings, which
// leave the third and fourth entries alike.
bool HeaderHasFourColours(const TPCXHeader* h) {
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            if (SameColour(HeaderEntry(h, i), HeaderEntry(h, j))) {
                return false;
            }
        }
    }
    return true;
}

// Entries 4 to 15 empty: a writer that stores the picture's colours leaves
// the entries it has no use for as zeros. PC Paintbrush's CGA files keep
// whatever its buffer held there (the file's own path, in those at hand).
bool HeaderRestIsEmpty(const TPCXHeader* h) {
    for (int i = 3 * 4; i < 48; ++i) {
        if (h->Colormap[i] != 0) {
            return false;
        }
    }
    return true;
}

void SetColours(TPalette* pal, int count, const TColor* colours) {
    pal->count = static_cast<std::int16_t>(count);
    for (int i = 0; i < count; ++i) {
        pal->entries[i] = colours[i];
    }
}

} // namespace

void UnpackPackedPixels(const TPlanes* p, int bitsPerPixel, phbyte out) {
    const int perByte = 8 / bitsPerPixel;
    const int mask = (1 << bitsPerPixel) - 1;
    for (std::int32_t y = 0; y < p->height; ++y) {
        const byte* line = PlaneLine(p, y, 0);
        phbyte row = out + static_cast<std::int64_t>(y) * p->width;
        for (std::int32_t x = 0; x < p->width; ++x) {
            const byte b = LineByte(line, x / perByte, p->bytesPerLine);
            const int shift = 8 - bitsPerPixel * (x % perByte + 1);
            row[x] = static_cast<byte>((b >> shift) & mask);
        }
    }
}

void UnpackBitPlanes(const TPlanes* p, phbyte out) {
    for (std::int32_t y = 0; y < p->height; ++y) {
        phbyte row = out + static_cast<std::int64_t>(y) * p->width;
        for (std::int32_t x = 0; x < p->width; ++x) {
            row[x] = 0;
        }
        for (std::int32_t plane = 0; plane < p->planes; ++plane) {
            const byte* line = PlaneLine(p, y, plane);
            for (std::int32_t x = 0; x < p->width; ++x) {
                const byte b = LineByte(line, x >> 3, p->bytesPerLine);
                const int bit = (b >> (7 - (x & 7))) & 1;
                row[x] = static_cast<byte>(row[x] | (bit << plane));
            }
        }
    }
}

void MonochromeColours(TPalette* pal) {
    const TColor colours[2] = {{0, 0, 0}, {255, 255, 255}};
    SetColours(pal, 2, colours);
}

void HeaderColours(const TPCXHeader* header, int count, TPalette* pal) {
    if (!HeaderHasColours(header)) {
        SetColours(pal, count, kStandardColours);
        return;
    }
    TColor colours[16];
    for (int i = 0; i < count; ++i) {
        colours[i] = HeaderEntry(header, i);
    }
    SetColours(pal, count, colours);
}

// Which of the two a 2-bit header holds is told by its colour map alone:
// the version byte (5 in both kinds) and the palette info field (1 in
// both) do not tell them apart. See convert.h for the whole rule.
//
// A CGA writer stores the adapter's settings instead of colours: the
// background (colour 0, any of the 16) in the top four bits of the first
// byte, and in the fourth byte bit 6 for the palette (0: green, red, brown;
// 1: cyan, magenta, light grey) and bit 5 for its bright form. Without any
// settings the picture gets what the BIOS sets for this mode: a black
// background and the bright second palette.
void CGAColours(const TPCXHeader* header, TPalette* pal) {
    if (HeaderHasColours(header) && (HeaderHasFourColours(header) || HeaderRestIsEmpty(header))) {
        HeaderColours(header, 4, pal);
        return;
    }
    int background = 0;
    bool secondPalette = true;
    bool bright = true;
    if (HeaderHasColours(header)) {
        background = header->Colormap[0] >> 4;
        secondPalette = (header->Colormap[3] & 0x40) != 0;
        bright = (header->Colormap[3] & 0x20) != 0;
    }
    const int first = (secondPalette ? 3 : 2) + (bright ? 8 : 0);
    const TColor colours[4] = {kStandardColours[background], kStandardColours[first],
                               kStandardColours[first + 2], kStandardColours[first + 4]};
    SetColours(pal, 4, colours);
}
