#include "terminal/kitty_image.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <zlib.h>

namespace platform {
namespace {

constexpr std::size_t kChunk = 4096; // base64 bytes a command at most

void AppendNumber(std::string& out, long value) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    out.append(digits, end);
}

// Base64 of data[from, to), `to - from` a multiple of 3 but at the end.
void AppendBase64(const std::uint8_t* data, std::size_t from, std::size_t to, std::string& out) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = from;
    for (; i + 3 <= to; i += 3) {
        std::uint32_t v =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < to) {
        std::uint32_t v = std::uint32_t{data[i]} << 16;
        if (i + 1 < to) {
            v |= std::uint32_t{data[i + 1]} << 8;
        }
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < to ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// zlib's stream: raw deflate (the zlib wrapper is written here), level 1.
// Where rows are repeated, its window is the smallest that holds a shown
// row and the bytes deflate keeps out of reach at the window's end, so a
// row can still be matched against the one above it.
constexpr int kFarthest = 32768;
constexpr int kOutOfReach = 262; // MIN_LOOKAHEAD: a window's last bytes deflate does not match

int WindowBitsFor(std::size_t rowBytes) {
    int bits = 9;
    while (bits < 15 && (std::size_t{1} << bits) - kOutOfReach < rowBytes) {
        ++bits;
    }
    return bits;
}

// The compressed bytes: s.compressed grown as needed (never shrunk, so
// not filled again each frame), `used` of them written.
struct Output {
    std::vector<std::uint8_t>* bytes;
    std::size_t used = 0;

    std::uint8_t* room(std::size_t size) {
        if (bytes->size() - used < size) {
            bytes->resize(std::max(2 * bytes->size(), used + size));
        }
        return bytes->data() + used;
    }
    void push(std::uint8_t byte) {
        *room(1) = byte;
        ++used;
    }
};

// The bits of deflate blocks written here, lowest first, as deflate packs
// them.
struct BitsOut {
    Output* out;
    std::uint32_t held = 0;
    int count = 0;

    void put(std::uint32_t value, int bits) {
        held |= value << count;
        count += bits;
        while (count >= 8) {
            out->push(static_cast<std::uint8_t>(held));
            held >>= 8;
            count -= 8;
        }
    }
    // A Huffman code, whose bits go highest first.
    void putCode(std::uint32_t code, int bits) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < bits; ++i) {
            reversed = reversed << 1 | ((code >> i) & 1);
        }
        put(reversed, bits);
    }
};

// deflate's length and distance codes, from their first value and extra
// bits (RFC 1951, 3.2.5).
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

void PutMatch(BitsOut& bits, int length, int distance) {
    int l = 28;
    while (kLengthBase[l] > length) {
        --l;
    }
    // The fixed codes: symbols 257 to 279 in 7 bits from 0, 280 to 287 in
    // 8 bits from 0xC0.
    int symbol = 257 + l;
    if (symbol < 280) {
        bits.putCode(static_cast<std::uint32_t>(symbol - 256), 7);
    } else {
        bits.putCode(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
    }
    bits.put(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance) {
        --d;
    }
    bits.putCode(static_cast<std::uint32_t>(d), 5);
    bits.put(static_cast<std::uint32_t>(distance - kDistanceBase[d]), d < 4 ? 0 : d / 2 - 1);
}

// A block of fixed codes that repeats the last `distance` bytes until
// `length` bytes: rows shown again, as matches of deflate's longest.
void PutRepeat(BitsOut& bits, std::size_t length, int distance) {
    bits.put(0, 1); // not the last block
    bits.put(1, 2); // fixed codes
    while (length > 0) {
        std::size_t take = length < 258 ? length : 258;
        if (length - take > 0 && length - take < 3) {
            take = length - 3; // the last match at least 3 long
        }
        PutMatch(bits, static_cast<int>(take), distance);
        length -= take;
    }
    bits.putCode(0, 7); // the block's end, symbol 256
}

// Runs zlib over `size` bytes at `from` with `flush`, the output appended.
bool Deflate(z_stream* z, const std::uint8_t* from, std::size_t size, int flush, Output& out) {
    z->next_in = const_cast<std::uint8_t*>(from);
    z->avail_in = static_cast<uInt>(size);
    for (;;) {
        constexpr std::size_t kRoom = 64 << 10;
        z->next_out = out.room(kRoom);
        z->avail_out = static_cast<uInt>(kRoom);
        int result = deflate(z, flush);
        out.used += kRoom - z->avail_out;
        if (result == Z_STREAM_END || (result == Z_OK && z->avail_out != 0 && flush != Z_FINISH)) {
            return true;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return false;
        }
    }
}

// Makes (again, for another window) the scratch's stream.
z_stream* StreamFor(KittyScratch& s, int windowBits) {
    auto* z = static_cast<z_stream*>(s.stream);
    if (z != nullptr && s.windowBits == windowBits) {
        return deflateReset(z) == Z_OK ? z : nullptr;
    }
    if (z != nullptr) {
        deflateEnd(z);
        delete z;
        s.stream = nullptr;
    }
    z = new z_stream{};
    // A hash table of as many entries as the window has bytes: zlib goes
    // over the whole table each time the window moves on.
    const int memLevel = std::max(1, windowBits - 7);
    if (deflateInit2(z, 1, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        return nullptr;
    }
    s.stream = z;
    s.windowBits = windowBits;
    return z;
}

// The frame's `width` x `height` pixels as RGB, zlib's format, into
// s.compressed. A shown row is RGB'd and compressed once; the rows that
// show the same frame row after it are a block of matches of the row
// above, and zlib is given them as history it may match later rows
// against (as much as its window holds): most of a scaled-up frame costs
// a few bytes a row, and neither zlib's search nor its checksum.
bool Compress(const IndexedFrame& frame, int width, int height, KittyScratch& s) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    s.rgb.resize(rowBytes);
    Output out{&s.compressed};
    out.push(0x78); // deflate, a window of 32 KiB
    out.push(0x01); // (the header's check)
    // Each block ends zlib's own, which then starts another with its own
    // codes: worth it where each frame row is shown three times or more.
    const bool repeats = rowBytes + kOutOfReach <= kFarthest && height >= 3 * frame.height;
    z_stream* z = StreamFor(s, repeats ? WindowBitsFor(rowBytes) : 15);
    if (z == nullptr) {
        return false;
    }
    const std::size_t reach = (std::size_t{1} << s.windowBits) - kOutOfReach;
    uLong check = adler32(0, nullptr, 0);
    long same = 0; // pixels the same as the one before
    bool first = true;
    int y = 0;
    while (y < height) {
        int source = static_cast<int>(static_cast<long>(y) * frame.height / height);
        int next = y + 1;
        while (next < height && static_cast<long>(next) * frame.height / height == source) {
            ++next;
        }
        const std::uint8_t* row = frame.index + static_cast<std::ptrdiff_t>(source) * frame.stride;
        std::uint8_t* to = s.rgb.data();
        std::uint8_t before = row[0];
        for (int x = 0; x < width; ++x) {
            std::uint8_t index = row[s.sourceColumns[static_cast<std::size_t>(x)]];
            same += x > 0 && index == before ? 1 : 0;
            before = index;
            std::uint32_t rgb = frame.palette[index];
            *to++ = static_cast<std::uint8_t>(rgb >> 16);
            *to++ = static_cast<std::uint8_t>(rgb >> 8);
            *to++ = static_cast<std::uint8_t>(rgb);
        }
        if (first) {
            // A frame of few runs (noise, a photograph at a small scale)
            // has little for zlib's search to find: Huffman coding alone
            // takes half the time. Judged on its first row.
            bool fewRuns = same * 4 < static_cast<long>(width);
            if (deflateParams(z, 1, fewRuns ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY) != Z_OK) {
                return false;
            }
            first = false;
            if (deflateTune(z, 4, 4, 258, 4) != Z_OK) {
                return false;
            }
        }
        const std::size_t again = repeats ? static_cast<std::size_t>(next - y - 1) * rowBytes : 0;
        const uLong rowCheck =
            adler32(adler32(0, nullptr, 0), s.rgb.data(), static_cast<uInt>(rowBytes));
        check = adler32_combine(check, rowCheck, static_cast<z_off_t>(rowBytes));
        if (!Deflate(z, s.rgb.data(), rowBytes, again > 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH, out)) {
            return false;
        }
        if (!repeats) {
            for (int k = y + 1; k < next; ++k) {
                check = adler32_combine(check, rowCheck, static_cast<z_off_t>(rowBytes));
                if (!Deflate(z, s.rgb.data(), rowBytes, Z_NO_FLUSH, out)) {
                    return false;
                }
            }
        } else if (again > 0) {
            BitsOut bits{&out};
            PutRepeat(bits, again, static_cast<int>(rowBytes));
            for (int k = y + 1; k < next; ++k) {
                check = adler32_combine(check, rowCheck, static_cast<z_off_t>(rowBytes));
            }
            // zlib goes on from the bits left over, and its history gets
            // the rows repeated, as far back as it matches.
            if (deflatePrime(z, bits.count, static_cast<int>(bits.held)) != Z_OK) {
                return false;
            }
            std::size_t history = again < reach ? again : reach;
            s.history.resize(history);
            for (std::size_t at = 0; at < history;) {
                // The tail of the repeated rows, starting within a row.
                std::size_t offset = (again - history + at) % rowBytes;
                std::size_t piece = std::min(rowBytes - offset, history - at);
                std::memcpy(s.history.data() + at, s.rgb.data() + offset, piece);
                at += piece;
            }
            if (deflateSetDictionary(z, s.history.data(), static_cast<uInt>(history)) != Z_OK) {
                return false;
            }
        }
        y = next;
    }
    if (!Deflate(z, nullptr, 0, Z_FINISH, out)) {
        return false;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push(static_cast<std::uint8_t>(check >> shift));
    }
    s.compressedBytes = out.used;
    return true;
}

} // namespace

KittyScratch::KittyScratch() = default;

KittyScratch::~KittyScratch() {
    if (stream != nullptr) {
        auto* z = static_cast<z_stream*>(stream);
        deflateEnd(z);
        delete z;
    }
}

void AppendKittyImage(const IndexedFrame& frame, int width, int height, std::string& out,
                      KittyScratch& s) {
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    s.sourceColumns.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        s.sourceColumns[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<long>(x) * frame.width / width);
    }
    if (!Compress(frame, width, height, s)) {
        return;
    }
    const std::size_t size = s.compressedBytes;
    out += "\x1b_Ga=T,f=24,o=z,q=2,C=1,i=";
    AppendNumber(out, kKittyImageId);
    out += ",p=1,s=";
    AppendNumber(out, width);
    out += ",v=";
    AppendNumber(out, height);
    // Chunks of 3072 bytes are 4096 in base64.
    constexpr std::size_t kRaw = kChunk / 4 * 3;
    for (std::size_t from = 0; from < size; from += kRaw) {
        std::size_t end = from + kRaw < size ? from + kRaw : size;
        if (from > 0) {
            out += "\x1b_Gq=2,";
        } else {
            out += ',';
        }
        out += end < size ? "m=1;" : "m=0;";
        AppendBase64(s.compressed.data(), from, end, out);
        out += "\x1b\\";
    }
}

} // namespace platform
