#include "terminal/sixel.h"

#include <charconv>

namespace platform {
namespace {

void AppendNumber(std::string& out, int value) {
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    out.append(digits, end);
}

// `count` sixels of `value` (0 to 63): "!count" and the sixel where that
// is shorter than the sixels themselves.
void AppendRun(std::string& out, int value, int count) {
    char sixel = static_cast<char>('?' + value);
    if (count > 3) {
        out += '!';
        AppendNumber(out, count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// A colour register in the percentages of sixel's RGB (0 to 100).
void AppendRegister(std::string& out, int n, std::uint32_t rgb) {
    out += '#';
    AppendNumber(out, n);
    out += ";2";
    for (int shift = 16; shift >= 0; shift -= 8) {
        int level = static_cast<int>((rgb >> shift) & 0xFF);
        out += ';';
        AppendNumber(out, (level * 100 + 127) / 255);
    }
}

} // namespace

void AppendSixelImage(const IndexedFrame& frame, int width, int height, std::string& out,
                      SixelScratch& s) {
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    // The output columns as runs of source columns: at a whole scale each
    // source column is as many output columns, so the sixels are found
    // once a source column.
    s.sourceColumns.clear();
    s.columnCount.clear();
    for (int x = 0; x < width; ++x) {
        int source = static_cast<int>(static_cast<long>(x) * frame.width / width);
        if (!s.sourceColumns.empty() && s.sourceColumns.back() == source) {
            ++s.columnCount.back();
        } else {
            s.sourceColumns.push_back(source);
            s.columnCount.push_back(1);
        }
    }
    const int spans = static_cast<int>(s.sourceColumns.size());
    s.bits.assign(static_cast<std::size_t>(256) * spans, 0);
    s.first.assign(256, -1);
    s.last.assign(256, -1);
    s.bandColours.clear();

    // DCS: aspect 1:1 from the raster attributes, pixels left alone where
    // no sixel sets them (every pixel is set here), then the size.
    out += "\x1bP0;1;0q\"1;1;";
    AppendNumber(out, width);
    out += ';';
    AppendNumber(out, height);
    // Only the colours the frame uses, each in the register of its index.
    bool used[256] = {};
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.index + static_cast<std::ptrdiff_t>(y) * frame.stride;
        for (int x = 0; x < frame.width; ++x) {
            used[row[x]] = true;
        }
    }
    for (int c = 0; c < 256; ++c) {
        if (used[c]) {
            AppendRegister(out, c, frame.palette[c]);
        }
    }

    for (int top = 0; top < height; top += 6) {
        if (top > 0) {
            out += '-'; // the next band
        }
        int bandRows = height - top < 6 ? height - top : 6;
        for (int k = 0; k < bandRows; ++k) {
            int y = static_cast<int>(static_cast<long>(top + k) * frame.height / height);
            const std::uint8_t* row = frame.index + static_cast<std::ptrdiff_t>(y) * frame.stride;
            auto bit = static_cast<std::uint8_t>(1u << k);
            for (int j = 0; j < spans; ++j) {
                std::uint8_t c = row[s.sourceColumns[static_cast<std::size_t>(j)]];
                s.bits[static_cast<std::size_t>(c) * spans + j] |= bit;
                if (s.first[c] < 0) {
                    s.first[c] = static_cast<std::int16_t>(j);
                    s.bandColours.push_back(c);
                } else if (s.first[c] > j) {
                    s.first[c] = static_cast<std::int16_t>(j);
                }
                if (s.last[c] < j) { // the furthest of the band's six rows
                    s.last[c] = static_cast<std::int16_t>(j);
                }
            }
        }
        bool firstColour = true;
        for (std::uint8_t c : s.bandColours) {
            if (!firstColour) {
                out += '$'; // back to the band's left edge for the next colour
            }
            firstColour = false;
            out += '#';
            AppendNumber(out, c);
            std::uint8_t* bits = &s.bits[static_cast<std::size_t>(c) * spans];
            int skip = 0;
            for (int j = 0; j < s.first[c]; ++j) {
                skip += s.columnCount[static_cast<std::size_t>(j)];
            }
            if (skip > 0) {
                AppendRun(out, 0, skip);
            }
            int value = bits[s.first[c]];
            int count = 0;
            for (int j = s.first[c]; j <= s.last[c]; ++j) {
                if (bits[j] != value) {
                    AppendRun(out, value, count);
                    value = bits[j];
                    count = 0;
                }
                count += s.columnCount[static_cast<std::size_t>(j)];
                bits[j] = 0;
            }
            AppendRun(out, value, count);
            s.first[c] = s.last[c] = -1;
        }
        s.bandColours.clear();
    }
    out += "\x1b\\";
}

} // namespace platform
