// Files as some writers make them: image data stored as it is, without
// runs (encoding 0), and 256 colours as the last 768 bytes of the file
// with no marker before them. Each comes with a file of the same picture
// written the usual way (runs; the marker before the colours), which
// every reader must read the same: the same pixels and colours, or the
// same read error. Beside them, files near those that keep the usual
// reading: other numbers of bytes after the data, or the marker.
#pragma once

#include "pcx_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_pcx {

struct SameAsUsual {
    std::string name;
    Bytes file;
    Bytes usual;
};

// Colours without the marker, entry i = (255 - i, i / 3, i ^ 5Ah): none
// of them the grey ramp's, the first byte not the marker.
inline Bytes Colours(int entries = 256) {
    Bytes out;
    for (int i = 0; i < entries; ++i) {
        out.push_back(static_cast<std::uint8_t>(255 - i));
        out.push_back(static_cast<std::uint8_t>(i / 3));
        out.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
    }
    return out;
}

// A header of the given encoding, its 16 colours all different.
inline Bytes HeaderEncoded(const HeaderFields& f, std::uint8_t encoding) {
    Bytes b = Header(f);
    b[2] = encoding;
    for (int i = 0; i < 48; ++i) {
        b[16 + i] = static_cast<std::uint8_t>(i * 83 + 17);
    }
    return b;
}

// Stored image data with runs to make and bytes of C0h and above, which
// read as runs would come out wrong.
inline Bytes StoredData(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = i / 7 % 3 == 0 ? 0xE7 : static_cast<std::uint8_t>(i * 53 + 11);
    }
    return b;
}

struct PictureKind {
    const char* name;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::int16_t bytesPerLine;
};

// Every kind the readers draw, 21 x 5 pixels.
constexpr PictureKind kPictureKinds[] = {
    {"1 bit", 1, 1, 4},   {"2 bits", 2, 1, 6},
    {"4 bits", 4, 1, 12}, {"4 planes of 1 bit", 1, 4, 4},
    {"8 bits", 8, 1, 22}, {"24 bits", 8, 3, 22},
};

inline HeaderFields KindFields(const PictureKind& k) {
    HeaderFields f;
    f.xMax = 20;
    f.yMax = 4;
    f.bytesPerLine = k.bytesPerLine;
    f.planes = k.planes;
    f.bitsPerPixel = k.bitsPerPixel;
    return f;
}

// The picture of kind `k`, its stored data cut to `dataBytes` (all of it
// when negative), then `tail`: stored as it is (encoding 0) or in runs.
inline Bytes KindFile(const PictureKind& k, std::uint8_t encoding, const Bytes& tail,
                      long dataBytes = -1) {
    const HeaderFields f = KindFields(k);
    Bytes data = StoredData(static_cast<std::size_t>(f.bytesPerLine) * f.planes * 5);
    if (dataBytes >= 0) {
        data.resize(static_cast<std::size_t>(dataBytes));
    }
    return Concat({HeaderEncoded(f, encoding), encoding == 0 ? data : Encode(data), tail});
}

inline std::vector<SameAsUsual> PlainAndUnmarkedCases() {
    std::vector<SameAsUsual> cases;
    const PictureKind& eight = kPictureKinds[4];
    const Bytes marked = Concat({Bytes{12}, Colours()});
    for (const PictureKind& k : kPictureKinds) {
        const Bytes tail = k.bitsPerPixel == 8 && k.planes == 1 ? marked : Bytes{};
        cases.push_back(
            {std::string(k.name) + ", uncompressed", KindFile(k, 0, tail), KindFile(k, 1, tail)});
        // Cut short in line 4 of 5: the same read error.
        const long cut = 3L * k.bytesPerLine * k.planes + 2;
        cases.push_back({std::string(k.name) + ", uncompressed, cut short", KindFile(k, 0, {}, cut),
                         KindFile(k, 1, {}, cut)});
    }
    cases.push_back(
        {"palette without its marker", KindFile(eight, 1, Colours()), KindFile(eight, 1, marked)});
    cases.push_back({"uncompressed, palette without its marker", KindFile(eight, 0, Colours()),
                     KindFile(eight, 1, marked)});
    // Other numbers of bytes, or the marker: as before.
    Bytes under = Colours();
    under.pop_back();
    const Bytes over = Concat({Bytes{0x33}, Colours()});
    cases.push_back(
        {"767 bytes without the marker", KindFile(eight, 1, under), KindFile(eight, 1, {})});
    cases.push_back(
        {"769 bytes without the marker", KindFile(eight, 1, over), KindFile(eight, 1, {})});
    Bytes short767 = Concat({Bytes{12}, Colours()});
    short767.resize(768);
    cases.push_back({"768 bytes after the data, the first the marker", KindFile(eight, 1, short767),
                     KindFile(eight, 1, Concat({Bytes{12}, Colours(255)}))});
    return cases;
}

} // namespace testing_pcx
