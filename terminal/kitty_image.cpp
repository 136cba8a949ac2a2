#include "terminal/kitty_image.h"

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

} // namespace

KittyScratch::KittyScratch() {
    auto* z = new z_stream{};
    // Level 1 with zlib's largest hash table: the screen's long runs
    // compress well even so, and noise is not searched for long.
    if (deflateInit2(z, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK) {
        stream = z;
    } else {
        delete z;
    }
}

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
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    s.rgb.resize(rowBytes * static_cast<std::size_t>(height));
    long repeats = 0; // pixels the same as the one before
    int lastSource = -1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* to = s.rgb.data() + rowBytes * static_cast<std::size_t>(y);
        int source = static_cast<int>(static_cast<long>(y) * frame.height / height);
        if (source == lastSource) { // a row shown twice
            std::memcpy(to, to - rowBytes, rowBytes);
            repeats += width;
            continue;
        }
        lastSource = source;
        const std::uint8_t* row = frame.index + static_cast<std::ptrdiff_t>(source) * frame.stride;
        std::uint8_t before = row[0];
        for (int x = 0; x < width; ++x) {
            std::uint8_t index = row[s.sourceColumns[static_cast<std::size_t>(x)]];
            repeats += x > 0 && index == before ? 1 : 0;
            before = index;
            std::uint32_t rgb = frame.palette[index];
            *to++ = static_cast<std::uint8_t>(rgb >> 16);
            *to++ = static_cast<std::uint8_t>(rgb >> 8);
            *to++ = static_cast<std::uint8_t>(rgb);
        }
    }
    auto* z = static_cast<z_stream*>(s.stream);
    if (z == nullptr || deflateReset(z) != Z_OK) {
        return;
    }
    // A frame of few runs (noise, a photograph at a small scale) has little
    // for zlib's search to find: Huffman coding alone takes half the time.
    bool fewRuns = repeats * 4 < static_cast<long>(width) * height;
    if (deflateParams(z, 1, fewRuns ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY) != Z_OK) {
        return;
    }
    // Level 1 stops at a match of 8 bytes; a row shown again (a scaled-up
    // screen) is one long match of the row above, and taking deflate's
    // longest, 258 bytes, at once spares the search of the bytes between.
    if (!fewRuns && deflateTune(z, 4, 4, 258, 4) != Z_OK) {
        return;
    }
    s.compressed.resize(deflateBound(z, static_cast<uLong>(s.rgb.size())));
    z->next_in = s.rgb.data();
    z->avail_in = static_cast<uInt>(s.rgb.size());
    z->next_out = s.compressed.data();
    z->avail_out = static_cast<uInt>(s.compressed.size());
    if (deflate(z, Z_FINISH) != Z_STREAM_END) {
        return;
    }
    std::size_t size = z->total_out;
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
