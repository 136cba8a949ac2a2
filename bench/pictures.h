// Generated 256-colour pictures for the benchmarks, and a PCX writer for
// them: the same files in the Google benchmarks and in the comparison with
// other decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class Kind {
    Photo,     // short runs among single pixels, about half a byte of file a pixel
    PhotoHigh, // noise on a bright field: 40% of the file's bytes C0h or above, 1.05 a pixel
    Drawing,   // flat shapes on bands of colour: long runs
    Literals,  // no two neighbours alike, every value below C0h: one byte a pixel
    RunsOfOne, // no two neighbours alike, every value C0h or above: two bytes a pixel
};

constexpr Kind kKinds[] = {Kind::Photo, Kind::PhotoHigh, Kind::Drawing, Kind::Literals,
                           Kind::RunsOfOne};

const char* KindName(Kind kind);
bool KindFromName(const std::string& name, Kind* kind);

using Bytes = std::vector<std::uint8_t>;

// width x height palette indices, row after row. Deterministic.
Bytes MakePixels(Kind kind, int width, int height);

// A PCX file as common writers make it: version 5, 8 bits, one plane,
// lines padded to an even length, runs of up to 63 that stop at each
// line's end, values of C0h and above written as runs of one, and the
// 256-colour palette after the data.
Bytes EncodePCX(const Bytes& pixels, int width, int height);

// One stored line of `bytesPerLine` bytes, encoded as EncodePCX encodes
// its lines, appended to `out`.
void EncodeLine(const std::uint8_t* line, int bytesPerLine, Bytes& out);

} // namespace bench
