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

// The band's sixels are written straight into room made for them: a
// frame of noise is most of a megabyte of runs.
struct Writer {
    char* at;

    void put(char c) { *at++ = c; }
    void number(int value) { // 0 to 65535
        char digits[5];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (n > 0) {
            *at++ = digits[--n];
        }
    }
    void run(int value, int count) {
        char sixel = static_cast<char>('?' + value);
        if (count > 3) {
            put('!');
            number(count);
            put(sixel);
        } else {
            for (int i = 0; i < count; ++i) {
                put(sixel);
            }
        }
    }
};

// The most a band's cells can take: each a gap and a run ("!65535x"
// twice), and each colour "$#255".
constexpr std::size_t kMostPerCell = 14;
constexpr std::size_t kMostPerColour = 5;

} // namespace

void AppendSixelImage(const IndexedFrame& frame, int width, int height, std::string& out,
                      SixelScratch& s) {
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    if (width > 0xFFFF) {
        return; // more than any terminal's pixels (and than a span's 16 bits)
    }
    // The output columns as spans of one source column each: at a whole
    // scale each source column is as many output columns, so the sixels
    // are found once a source column.
    s.sourceColumns.clear();
    s.columnStart.clear();
    for (int x = 0; x < width; ++x) {
        int source = static_cast<int>(static_cast<long>(x) * frame.width / width);
        if (s.sourceColumns.empty() || s.sourceColumns.back() != source) {
            s.sourceColumns.push_back(source);
            s.columnStart.push_back(x);
        }
    }
    const int spans = static_cast<int>(s.sourceColumns.size());
    s.columnStart.push_back(width);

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
        // The band's rows as the source rows they show, each with the bits
        // of its output rows: enlarged, six rows are one or two of the frame's.
        const std::uint8_t* rows[6];
        std::uint8_t rowBits[6];
        int distinct = 0;
        for (int k = 0; k < bandRows; ++k) {
            int y = static_cast<int>(static_cast<long>(top + k) * frame.height / height);
            const std::uint8_t* row = frame.index + static_cast<std::ptrdiff_t>(y) * frame.stride;
            if (distinct > 0 && rows[distinct - 1] == row) {
                rowBits[distinct - 1] = static_cast<std::uint8_t>(rowBits[distinct - 1] | 1u << k);
            } else {
                rows[distinct] = row;
                rowBits[distinct++] = static_cast<std::uint8_t>(1u << k);
            }
        }
        // Each span's sixels, one a colour it shows: colour, bits, span.
        s.cells.clear();
        s.bucket.fill(0);
        for (int j = 0; j < spans; ++j) {
            int x = s.sourceColumns[static_cast<std::size_t>(j)];
            std::uint8_t colours[6];
            std::uint8_t bits[6];
            int found = 0;
            for (int k = 0; k < distinct; ++k) {
                std::uint8_t c = rows[k][x];
                int f = 0;
                while (f < found && colours[f] != c) {
                    ++f;
                }
                if (f == found) {
                    colours[found] = c;
                    bits[found++] = 0;
                }
                bits[f] = static_cast<std::uint8_t>(bits[f] | rowBits[k]);
            }
            for (int f = 0; f < found; ++f) {
                s.cells.push_back(std::uint32_t{colours[f]} << 24 | std::uint32_t{bits[f]} << 16 |
                                  static_cast<std::uint32_t>(j));
                ++s.bucket[colours[f] + 1u];
            }
        }
        // Grouped by colour, each group left to right.
        for (std::size_t c = 1; c < s.bucket.size(); ++c) {
            s.bucket[c] += s.bucket[c - 1];
        }
        s.sorted.resize(s.cells.size());
        for (std::uint32_t cell : s.cells) {
            s.sorted[static_cast<std::size_t>(s.bucket[cell >> 24]++)] = cell;
        }
        std::size_t written = out.size();
        out.resize(written + s.cells.size() * kMostPerCell + 256 * kMostPerColour + 1);
        Writer w{out.data() + written};
        int colour = -1;
        int value = 0; // the run being gathered
        int count = 0;
        int column = 0; // the output column after it
        for (std::uint32_t cell : s.sorted) {
            int c = static_cast<int>(cell >> 24);
            int bits = static_cast<int>((cell >> 16) & 0x3F);
            int j = static_cast<int>(cell & 0xFFFF);
            int from = s.columnStart[static_cast<std::size_t>(j)];
            int to = s.columnStart[static_cast<std::size_t>(j) + 1];
            if (c != colour) {
                if (colour >= 0) {
                    w.run(value, count);
                    w.put('$'); // back to the band's left edge for the next colour
                }
                colour = c;
                w.put('#');
                w.number(c);
                value = 0;
                count = 0;
                column = 0;
            }
            if (from == column && bits == value) {
                count += to - from;
            } else {
                if (count > 0) {
                    w.run(value, count);
                }
                if (from > column) {
                    w.run(0, from - column); // nothing of this colour between
                }
                value = bits;
                count = to - from;
            }
            column = to;
        }
        if (colour >= 0) {
            w.run(value, count);
        }
        out.resize(static_cast<std::size_t>(w.at - out.data()));
    }
    out += "\x1b\\";
}

} // namespace platform
