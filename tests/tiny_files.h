// Tiny complete files whose headers claim huge pictures, for each kind of
// pixel: refused where the lines cannot hold the width, and the widest
// pictures lines of a few kilobytes hold, which are shown. What reading
// them may cost is counted against the most their bytes can hold: runs give
// at most 63 bytes of image data for 2, and a byte at most 8 pixels.
#pragma once

#include "hostile_cases.h"

#include <cstring>
#include <string>
#include <vector>

namespace testing_pcx {

struct TinyFile {
    std::string name;
    Bytes file;
    bool shown; // false: refused for its lines
};

// A complete file of zeros for the header's buffer.
inline Bytes Complete(const HeaderFields& f, const Bytes& tail) {
    const Bytes header = Header(f);
    TPCXHeader h;
    std::memcpy(&h, header.data(), sizeof h);
    return Concat({header, Encode(Bytes(static_cast<std::size_t>(PCXBufferSize(&h)), 0)), tail});
}

inline std::vector<TinyFile> TinyFiles() {
    std::vector<TinyFile> files;
    struct Kind {
        std::uint8_t bits, planes;
    };
    for (const Kind k : {Kind{1, 1}, Kind{4, 1}, Kind{8, 1}, Kind{24, 1}, Kind{8, 3}, Kind{1, 4}}) {
        const Bytes tail = k.bits == 8 && k.planes == 1 ? Palette() : Bytes{};
        const std::string kind =
            std::to_string(k.bits) + " bits in " + std::to_string(k.planes) + " plane(s)";
        files.push_back({"32767 x 32767 in lines of 1 byte, " + kind,
                         Complete(Fields(0, 0, 32766, 32766, 1, k.planes, k.bits), tail), false});
        // The widest picture lines of that many bytes hold: shown.
        const auto bytesPerLine = static_cast<std::int16_t>(k.bits == 24 ? 3 * 8000 : 4095);
        const auto width = static_cast<std::int16_t>(bytesPerLine * 8 / k.bits);
        files.push_back({"lines as wide as they hold, " + kind,
                         Complete(Fields(0, 0, static_cast<std::int16_t>(width - 1), 15,
                                         bytesPerLine, k.planes, k.bits),
                                  tail),
                         true});
    }
    return files;
}

// The most a file of `size` bytes can hold: image data of 63 bytes for
// every 2 of it, 8 pixels a byte of that.
inline long long MostDataBytes(std::size_t size) {
    return static_cast<long long>(size) * 63 / 2;
}

} // namespace testing_pcx
