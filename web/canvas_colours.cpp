// The look-up is one pass over the changed rows into the pixels that the
// page's ImageData looks at in the program's memory: no copy between them
// and the canvas.
//
// A large band is looked up two pixels at a time, in a table of every pair
// of colours (512 KB, made again only when the colours change): half the
// look-ups, each giving 8 bytes. The pass is then about as fast as the
// memory takes the 4-byte pixels.
#include "web/canvas_colours.h"

#include <cstdlib>
#include <cstring>

namespace page {
namespace {

constexpr int kColours = 256;
constexpr long kPairs = long{kColours} * kColours;

std::uint32_t* canvasPixels = nullptr;
long canvasPixelCount = 0;

// Entry a | b << 8 is pixel a then pixel b, as they lie in memory (the
// bytes of a 16-bit load, little-endian); made from `pairsFrom`.
std::uint64_t* pairs = nullptr;
std::uint32_t pairsFrom[kColours];
bool pairsMade = false;

const std::uint64_t* PairsOf(const std::uint32_t (&colours)[kColours]) {
    if (pairs == nullptr) {
        pairs = static_cast<std::uint64_t*>(std::malloc(sizeof(std::uint64_t) * kPairs));
        if (pairs == nullptr) {
            return nullptr;
        }
        pairsMade = false;
    }
    if (!pairsMade || std::memcmp(pairsFrom, colours, sizeof pairsFrom) != 0) {
        for (int b = 0; b < kColours; ++b) {
            const std::uint64_t high = std::uint64_t{colours[b]} << 32;
            std::uint64_t* row = pairs + b * kColours;
            for (int a = 0; a < kColours; ++a) {
                row[a] = high | colours[a];
            }
        }
        std::memcpy(pairsFrom, colours, sizeof pairsFrom);
        pairsMade = true;
    }
    return pairs;
}

} // namespace

std::uint32_t* CanvasPixels(int width, int height) {
    const long count = long{width} * long{height};
    if (count != canvasPixelCount || canvasPixels == nullptr) {
        std::free(canvasPixels);
        canvasPixelCount = 0;
        canvasPixels =
            count > 0
                ? static_cast<std::uint32_t*>(std::malloc(static_cast<std::size_t>(count) * 4))
                : nullptr;
        canvasPixelCount = canvasPixels != nullptr ? count : 0;
    }
    return canvasPixels;
}

void ColourRows(const std::uint8_t* pixels, const std::uint32_t* palette, int width, int first,
                int end) {
    if (canvasPixels == nullptr || width <= 0 || first < 0 || end <= first ||
        long{end} * long{width} > canvasPixelCount) {
        return;
    }
    std::uint32_t colours[kColours];
    for (int i = 0; i < kColours; ++i) {
        const std::uint32_t c = palette[i];
        colours[i] = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    }
    long i = long{first} * long{width};
    const long to = long{end} * long{width};
    // The pair table pays for its making when the band has more pixels
    // than it has entries.
    const std::uint64_t* pairTable = to - i >= 2 * kPairs ? PairsOf(colours) : nullptr;
    if (pairTable != nullptr) {
        for (; i + 2 <= to; i += 2) {
            std::uint16_t two;
            std::memcpy(&two, pixels + i, sizeof two);
            std::memcpy(canvasPixels + i, pairTable + two, sizeof(std::uint64_t));
        }
    }
    for (; i < to; ++i) {
        canvasPixels[i] = colours[pixels[i]];
    }
}

} // namespace page
