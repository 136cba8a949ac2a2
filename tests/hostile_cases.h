// Malformed and extreme PCX and DCX files built from bytes, each with what
// reading it must give. The hostile-file tests run every one through the reader and
// the whole program; the fuzzer starts from them.
#pragma once

#include "dcx_bytes.h"
#include "pcx_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_pcx {

// What reading a file gives: nothing, or a record of this size.
struct Outcome {
    bool loads;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int32_t bufferSize = 0;
    std::int16_t paletteCount = 0;
};

constexpr Outcome kNothing{false};
constexpr Outcome Loads(std::int16_t width, std::int16_t height, std::int32_t bufferSize,
                        std::int16_t paletteCount) {
    return Outcome{true, width, height, bufferSize, paletteCount};
}

struct HostileFile {
    std::string name;
    Bytes file;
    Outcome expected;
};

inline HeaderFields Fields(std::int16_t xMin, std::int16_t yMin, std::int16_t xMax,
                           std::int16_t yMax, std::int16_t bytesPerLine, std::uint8_t planes,
                           std::uint8_t bitsPerPixel = 8) {
    HeaderFields f;
    f.bitsPerPixel = bitsPerPixel;
    f.xMin = xMin;
    f.yMin = yMin;
    f.xMax = xMax;
    f.yMax = yMax;
    f.bytesPerLine = bytesPerLine;
    f.planes = planes;
    return f;
}

// `n` pixels in bands of 100 of one value, so that they encode as runs.
inline Bytes Bands(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i / 100 * 37);
    }
    return b;
}

// A picture with a file's worth of image data for its buffer size: bands.
inline Bytes WithData(const HeaderFields& f, std::size_t bufferSize, const Bytes& tail) {
    return Concat({Header(f), Encode(Bands(bufferSize)), tail});
}

// With no palette after the image data the reader gives a 256-entry grey
// ramp, so a record without one still reports 256 entries.
constexpr std::int16_t kGreyRamp = 256;

inline std::vector<HostileFile> HostileFiles() {
    std::vector<HostileFile> cases;
    auto add = [&](std::string name, Bytes file, Outcome expected) {
        cases.push_back(HostileFile{std::move(name), std::move(file), expected});
    };

    // Header extremes. The buffer size depends on BytesPerLine, NPlanes and
    // the height only, so a picture of no width still reads.
    add("XMax below XMin", WithData(Fields(10, 0, 5, 1, 4, 1), 8, Palette(16)),
        Loads(-4, 2, 8, 16));
    add("width 32767", WithData(Fields(0, 0, 32766, 0, 32767, 1), 32767, Palette()),
        Loads(32767, 1, 32767, 256));
    add("height 32767", WithData(Fields(0, 0, 0, 32766, 1, 1), 32767, Palette()),
        Loads(1, 32767, 32767, 256));
    add("XMin -32768 to XMax 32767: the width wraps to 0",
        WithData(Fields(-32768, 0, 32767, 0, 1, 1), 1, Palette(1)), Loads(0, 1, 1, 1));
    add("XMin 0 to XMax 32767: the width wraps to -32768",
        WithData(Fields(0, 0, 32767, 1, 3, 1), 6, Palette(2)), Loads(-32768, 2, 6, 2));
    add("YMin 0 to YMax 32767: the height wraps to -32768",
        Concat({Header(Fields(0, 0, 9, 32767, 10, 1)), Bytes(64, 1)}), kNothing);
    add("negative BytesPerLine", Concat({Header(Fields(0, 0, 3, 1, -4, 1)), Bytes(8, 1)}),
        kNothing);
    // A size that comes out positive through a negative BytesPerLine: a
    // line of no bytes holds no pixels.
    add("negative BytesPerLine over a negative height",
        WithData(Fields(0, 0, 3, -2, -4, 1), 4, Palette(4)), kNothing);
    // -32766 x 8 x 16385 = -2^32 + 16: 16 bytes, a negative stride.
    add("negative BytesPerLine, product wraps to 16",
        WithData(Fields(0, 0, 15, 16384, -32766, 8), 16, Palette()), kNothing);
    add("NPlanes 0", Concat({Header(Fields(0, 0, 9, 9, 10, 0)), Bytes(100, 1), Palette()}),
        kNothing);
    add("NPlanes 255", WithData(Fields(0, 0, 319, 1, 320, 255), 2 * 320 * 255, Palette()),
        Loads(320, 2, 2 * 320 * 255, 256));
    // Each plane's line must hold the width: 2 bytes a plane do not hold 320
    // pixels of 8 bits, though 255 planes of them would.
    add("NPlanes 255, lines shorter than the width",
        WithData(Fields(0, 0, 319, 1, 2, 255), 1020, Palette()), kNothing);
    add("NPlanes 255, lines of 1 byte", WithData(Fields(0, 0, 319, 2, 1, 255), 765, Palette()),
        kNothing);
    add("product wraps negative",
        Concat({Header(Fields(0, 0, 319, 32766, 32767, 255)), Bytes(3, 1)}), kNothing);
    // 32767 x 255 x 21846 = 42 x 2^32 + 2^31 - 170.
    add("product wraps to 2^31 - 170 over three bytes",
        Concat({Header(Fields(0, 0, 32766, 21845, 32767, 255)), Bytes{1, 2, 3}}), kNothing);
    // 16384 x 4 x 32767 = 2^31 - 65536, no wrap.
    add("2^31 - 65536 bytes claimed over a file ending in a run",
        Concat({Header(Fields(0, 0, 16383, 32766, 16384, 4)), Bytes{0xC5}}), kNothing);
    // 32767 x 32 x 1024: a gigabyte.
    add("a gigabyte claimed over an empty image", Header(Fields(0, 0, 32766, 1023, 32767, 32)),
        kNothing);

    // Runs that pass the end of the buffer are cut there, and the palette
    // marker is looked for right after them.
    add("a run of 63 into a buffer of 1", Concat({Header(1, 1, 1), Bytes{0xFF, 7}, Palette()}),
        Loads(1, 1, 1, 256));
    add("runs across every line end, the last one 58 bytes past",
        Concat({Header(5, 3, 5), Bytes{0xCA, 1, 0xFF, 2}, Palette(4)}), Loads(5, 3, 15, 4));
    add("a run past the end as the file's last unit",
        Concat({Header(4, 2, 4), Bytes{0xC3, 1, 0xFF, 12}}), Loads(4, 2, 8, kGreyRamp));
    add("a run of the marker value past the end, then a palette",
        Concat({Header(4, 2, 4), Bytes{0xFF, 12}, Palette(2)}), Loads(4, 2, 8, 2));
    add("runs of zero to the end of the file",
        Concat({Header(4, 2, 4), Bytes{1}, Bytes(4000, 0xC0)}), kNothing);

    // Kinds the viewer converts to 8 bits in one plane, with sizes that do
    // not fit them: lines shorter than the width (refused: a line holds
    // every pixel of the width), extents that wrap, no width at all.
    add("24-bit, lines of 8 bytes for a width of 16", WithData(Fields(0, 0, 15, 1, 8, 3), 48, {}),
        kNothing);
    add("24-bit in 4 planes, one pixel wide, 32767 high",
        WithData(Fields(0, 0, 0, 32766, 1, 4), 4 * 32767, {}),
        Loads(1, 32767, 4 * 32767, kGreyRamp));
    add("1 bit in 4 planes, a line of 1 byte for a width of 100",
        WithData(Fields(0, 0, 99, 2, 1, 4, 1), 12, {}), kNothing);
    add("1 bit in 4 planes, a line of 13 bytes for a width of 100",
        WithData(Fields(0, 0, 99, 2, 13, 4, 1), 13 * 4 * 3, {}),
        Loads(100, 3, 13 * 4 * 3, kGreyRamp));
    add("1 bit in 3 planes, negative BytesPerLine and height",
        WithData(Fields(0, 0, 7, -3, -2, 3, 1), 12, {}), kNothing);
    add("2 bits, XMax below XMin", WithData(Fields(5, 0, 0, 1, 2, 1, 2), 4, {}),
        Loads(-4, 2, 4, kGreyRamp));
    add("4 bits, 32767 wide in lines of 2 bytes", WithData(Fields(0, 0, 32766, 1, 2, 1, 4), 4, {}),
        kNothing);
    // A tiny file whose header claims a gigapixel picture over lines of one
    // byte, for each kind of pixel.
    for (const std::uint8_t bits : {std::uint8_t{1}, std::uint8_t{8}, std::uint8_t{24}}) {
        add("32767 x 32767 in lines of 1 byte, " + std::to_string(bits) + " bits",
            WithData(Fields(0, 0, 32766, 32766, 1, 1, bits), 32767, Palette()), kNothing);
    }
    add("1 bit, 32767 wide and a full buffer",
        WithData(Fields(0, 0, 32766, 3, 4096, 1, 1), 4 * 4096, Palette(2)),
        Loads(32767, 4, 4 * 4096, 2));

    // The palette.
    add("palette marker and nothing after it", Concat({Header(2, 1, 2), Bytes{5, 6, 12}}),
        Loads(2, 1, 2, 0));
    add("palette marker and two bytes", Concat({Header(2, 1, 2), Bytes{5, 6, 12, 1, 2}}),
        Loads(2, 1, 2, 0));
    add("257 palette entries", Concat({Header(2, 1, 2), Bytes{5, 6}, Palette(257)}),
        Loads(2, 1, 2, 256));
    add("1000 palette entries", Concat({Header(2, 1, 2), Bytes{5, 6}, Palette(1000)}),
        Loads(2, 1, 2, 256));
    return cases;
}

// A DCX file and what reading each page of its table must give, in order.
struct HostileDcxFile {
    std::string name;
    Bytes file;
    std::vector<Outcome> pages;
};

inline std::vector<HostileDcxFile> HostileDcxFiles() {
    std::vector<HostileDcxFile> cases;
    auto add = [&](std::string name, Bytes file, std::vector<Outcome> pages) {
        cases.push_back(HostileDcxFile{std::move(name), std::move(file), std::move(pages)});
    };
    const Bytes small = Concat({Header(4, 2, 4), Bytes(8, 1), Palette(3)});
    const Outcome smallRead = Loads(4, 2, 8, 3);
    const Bytes bands = WithData(Fields(0, 0, 9, 4, 10, 1), 50, Palette());
    const Outcome bandsRead = Loads(10, 5, 50, 256);
    // Where the bytes after the number and `entries` offsets start.
    auto at = [](std::size_t entries) { return static_cast<std::uint32_t>(4 + 4 * entries); };

    add("offsets past the end of the file",
        Concat({DcxTable({at(4), at(4) + 1000, 0xFFFFFFFF}), small}),
        {smallRead, kNothing, kNothing});
    // The page at 4 takes the table and the next page's start for a header:
    // its BytesPerLine and NPlanes fall on the page's colour map, all 0.
    add("an offset into the table", Concat({DcxTable({4, at(3)}), small}), {kNothing, smallRead});
    add("an offset into the number: a header cut short", DcxTable({1, 2, 3}),
        {kNothing, kNothing, kNothing});
    add("equal offsets", Concat({DcxTable({at(3), at(3)}), small}), {smallRead, smallRead});
    add("offsets out of order",
        Concat({DcxTable({at(3) + static_cast<std::uint32_t>(bands.size()), at(3)}), bands, small}),
        {smallRead, bandsRead});
    // 1100 offsets and no 0: only the first 1023 are pages.
    add("no closing 0: 1023 pages at most",
        Concat({DcxTable(std::vector<std::uint32_t>(1100, at(1100)), false), small}),
        std::vector<Outcome>(1023, smallRead));
    add("a table cut short inside an offset", Concat({DcxTable({at(5)}, false), Bytes{0x20, 0x01}}),
        {kNothing});
    add("the number alone", DcxTable({}, false), {});
    add("the number and the closing 0", DcxTable({}), {});
    // The second page starts inside the first one's image data, which reads
    // on through it: 160 bytes from its header, its data, the palette
    // marker, entry 0's red and a run of 63 (the 255 of entry 0's green).
    add("overlapping pages", Concat({DcxTable({at(3), at(3) + 128}), Header(4, 40, 4), small}),
        {Loads(4, 40, 160, kGreyRamp), smallRead});
    // The first page is the file's last bytes, and ends early. The good
    // one's palette of 3 entries reads on into it, as a palette cut short
    // reads on to the end of a file: 49 entries in all.
    add("a page whose data ends early, and a good one",
        Concat({DcxTable({at(3) + static_cast<std::uint32_t>(small.size()), at(3)}), small,
                Header(4, 40, 4), Bytes(12, 1)}),
        {kNothing, Loads(4, 2, 8, (9 + 128 + 12) / 3)});
    return cases;
}

} // namespace testing_pcx
