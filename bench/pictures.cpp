#include "pictures.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

// xorshift64*: fast, and the same numbers on every machine.
struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// A smooth field (sums of slow waves) around `centre` with noise of +-20
// on it, and each pixel repeating its left neighbour `repeat` times in a
// hundred: as the index image of a photograph reduced to 256 colours looks
// to the encoder.
Bytes NoisyField(int width, int height, int centre, std::uint32_t repeat) {
    Bytes px(static_cast<std::size_t>(width) * height);
    std::vector<int> wx(width), wy(height);
    for (int x = 0; x < width; ++x) {
        wx[x] = static_cast<int>(60 * std::sin(x * 0.0021) + 30 * std::sin(x * 0.013));
    }
    for (int y = 0; y < height; ++y) {
        wy[y] = static_cast<int>(60 * std::sin(y * 0.0017 + 1) + 30 * std::sin(y * 0.011));
    }
    Random rng{0x9E3779B97F4A7C15ULL};
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = px.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            std::uint32_t r = rng.next();
            if (x > 0 && r % 100 < repeat) {
                row[x] = row[x - 1];
            } else {
                int v = centre + wx[x] + wy[y] + static_cast<int>((r >> 8) % 41) - 20;
                row[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return px;
}

void FillRect(Bytes& px, int width, int height, int x0, int y0, int w, int h, std::uint8_t c) {
    int x1 = std::min(width, x0 + w);
    int y1 = std::min(height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y) {
        std::uint8_t* row = px.data() + static_cast<std::size_t>(y) * width;
        std::fill(row + std::max(0, x0), row + x1, c);
    }
}

// Bands of colour with rectangles, discs and thin lines over them, as a
// diagram, a map or cartoon art.
Bytes Drawing(int width, int height) {
    Bytes px(static_cast<std::size_t>(width) * height);
    Random rng{12345};
    for (int y = 0; y < height;) {
        int h = 40 + rng.below(200);
        FillRect(px, width, height, 0, y, width, h, static_cast<std::uint8_t>(rng.next()));
        y += h;
    }
    long area = static_cast<long>(width) * height;
    int shapes = static_cast<int>(area / 250000) + 4;
    for (int i = 0; i < shapes; ++i) {
        int w = 20 + rng.below(std::max(1, width / 6));
        int h = 20 + rng.below(std::max(1, height / 6));
        int x = rng.below(width);
        int y = rng.below(height);
        auto c = static_cast<std::uint8_t>(rng.next());
        if (i % 2 == 0) {
            FillRect(px, width, height, x, y, w, h, c);
            continue;
        }
        int r = w / 2;
        for (int dy = -r; dy <= r; ++dy) {
            int half = static_cast<int>(std::sqrt(double(r) * r - double(dy) * dy));
            FillRect(px, width, height, x - half, y + dy, 2 * half + 1, 1, c);
        }
    }
    for (int i = 0; i < shapes / 8; ++i) {
        auto c = static_cast<std::uint8_t>(rng.next());
        int x = rng.below(width);
        FillRect(px, width, height, x, 0, 1 + rng.below(3), height, c);
    }
    return px;
}

// Neighbours always differ; values from `base` up, `span` of them.
Bytes Distinct(int width, int height, int base, int span) {
    Bytes px(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < px.size(); ++i) {
        px[i] = static_cast<std::uint8_t>(base + (i * 37 + i / 4093) % span);
    }
    for (std::size_t i = 1; i < px.size(); ++i) {
        if (px[i] == px[i - 1]) {
            px[i] = static_cast<std::uint8_t>(base + (px[i] - base + 1) % span);
        }
    }
    return px;
}

} // namespace

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Photo:
        return "photo";
    case Kind::PhotoHigh:
        return "photo-high";
    case Kind::Drawing:
        return "drawing";
    case Kind::Literals:
        return "literals";
    case Kind::RunsOfOne:
        return "runs1";
    }
    return "?";
}

bool KindFromName(const std::string& name, Kind* kind) {
    for (Kind k : kKinds) {
        if (name == KindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

Bytes MakePixels(Kind kind, int width, int height) {
    switch (kind) {
    case Kind::Photo:
        // Runs of mean length about 3, most of them short, mixed at random
        // with single pixels.
        return NoisyField(width, height, 128, 67);
    case Kind::PhotoHigh:
        // A brighter field: values of C0h and above come often, each stored
        // as a run of one, and fewer pixels repeat.
        return NoisyField(width, height, 124, 17);
    case Kind::Drawing:
        return Drawing(width, height);
    case Kind::Literals:
        return Distinct(width, height, 0, 0xC0);
    case Kind::RunsOfOne:
        return Distinct(width, height, 0xC0, 0x40);
    }
    return {};
}

void EncodeLine(const std::uint8_t* line, int bytesPerLine, Bytes& out) {
    for (int x = 0; x < bytesPerLine;) {
        std::uint8_t v = line[x];
        int n = 1;
        while (x + n < bytesPerLine && n < 63 && line[x + n] == v) {
            ++n;
        }
        if (n > 1 || v >= 0xC0) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | n));
        }
        out.push_back(v);
        x += n;
    }
}

Bytes EncodePCX(const Bytes& pixels, int width, int height) {
    const int bytesPerLine = width + (width & 1);
    Bytes out(128, 0);
    auto put16 = [&](std::size_t at, int v) {
        out[at] = static_cast<std::uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    out[0] = 10; // ZSoft
    out[1] = 5;  // version 3.0 and later: 256-colour palette at the end
    out[2] = 1;  // run-length encoded
    out[3] = 8;  // bits a pixel
    put16(8, width - 1);
    put16(10, height - 1);
    put16(12, 72);
    put16(14, 72);
    out[65] = 1;
    put16(66, bytesPerLine);
    put16(68, 1); // colour palette
    out.reserve(128 + pixels.size() + pixels.size() / 8 + 769);

    std::vector<std::uint8_t> line(bytesPerLine, 0);
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width, line.begin());
        EncodeLine(line.data(), bytesPerLine, out);
    }
    out.push_back(12);
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<std::uint8_t>(i));
        out.push_back(static_cast<std::uint8_t>((i * 3) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(255 - i));
    }
    return out;
}

} // namespace bench
