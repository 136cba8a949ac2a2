// The thumbnailer's fast rows held to the image bytes reader, and its band filter
// to the plain box filter, on arbitrary bytes read from memory.
//
// Input: one byte choosing the chunk loop and the length of the lines
// handed out, one the thumbnail's size, then the file. Every line the scan line
// reader hands out must be the image bytes reader's next bytes, the first to fail
// must fail at the same line, and the palette after them must be the same.
// When all lines were there and they make a small picture (one byte an
// index into a fixed colour table), every way of the band filter must give
// the box filter's rows. Inputs longer than 32 KiB are passed over.
#include "pcx/pcx_image_bytes.h"
#include "pcx/pcx_scan_lines.h"
#include "pixel_rows/band_filter.h"
#include "support/box_filter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t kMostPixels = 1 << 14;
// Longer inputs only slow the search: what they reach, short ones reach.
constexpr std::size_t kLongestInput = 32 * 1024;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "thumbnail_rows_fuzzer: %s\n", what);
    std::abort();
}

std::FILE* Open(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants a buffer of at least one byte.
    static const std::uint8_t kNothing = 0;
    return fmemopen(const_cast<std::uint8_t*>(size > 0 ? data : &kNothing), size > 0 ? size : 1,
                    "rb");
}

void CheckFilters(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
                  std::uint8_t sizeByte) {
    pixel_rows::ColourPlanes colours;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
    for (int i = 0; i < 256; ++i) {
        colours.red[i] = static_cast<std::uint8_t>(i * 7 + 3);
        colours.green[i] = static_cast<std::uint8_t>(255 - i);
        colours.blue[i] = static_cast<std::uint8_t>(i * i);
    }
    std::int32_t outWidth = 0;
    std::int32_t outHeight = 0;
    pixel_rows::FitSize(width, height, 1 + sizeByte % 64, &outWidth, &outHeight);
    pixel_rows::BoxFilter box;
    pixel_rows::StartBoxFilter(&box, width, height, outWidth, outHeight);
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
        for (std::int32_t x = 0; x < width; ++x) {
            rgb[3 * x] = colours.red[row[x]];
            rgb[3 * x + 1] = colours.green[row[x]];
            rgb[3 * x + 2] = colours.blue[row[x]];
        }
        if (pixel_rows::AddRow(&box, rgb.data(), out.data())) {
            expected.insert(expected.end(), out.begin(), out.end());
        }
    }
    const pixel_rows::BandKernels* sets[pixel_rows::kMaxBandKernels];
    const int ways = pixel_rows::BandKernelsHere(sets);
    for (int way = 0; way < ways; ++way) {
        pixel_rows::BandFilter band;
        pixel_rows::StartBandFilter(&band, width, height, outWidth, outHeight, sets[way]);
        std::vector<std::uint8_t> got;
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width;
            if (pixel_rows::AddIndexRow(&band, row, &colours, out.data())) {
                got.insert(got.end(), out.begin(), out.end());
            }
        }
        if (got != expected) {
            Fail("the band filter's rows are not the box filter's");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kLongestInput) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::uint8_t sizeByte = data[1];
    data += 2;
    size -= 2;
    const std::int32_t lineBytes = 1 + (choice >> 2) * 7;

    auto scanLines = std::make_unique<TPCXScanLines>();
    auto lines = std::make_unique<TPCXImageBytes>();
    std::FILE* a = Open(data, size);
    std::FILE* b = Open(data, size);
    const bool opened = OpenPCXScanLines(scanLines.get(), a, choice & 3);
    if (opened != OpenPCXImageBytes(lines.get(), b)) {
        Fail("the readers disagree on the header");
    }
    if (opened) {
        std::vector<std::uint8_t> window(PCXScanLinesWindowBytes(lineBytes));
        StartPCXScanLines(scanLines.get(), lineBytes, window.data());
        std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
        std::vector<std::uint8_t> pixels;
        bool whole = true;
        for (std::int64_t at = 0; at < scanLines->lsize; at += lineBytes) {
            const auto n = static_cast<std::int32_t>(
                std::min<std::int64_t>(lineBytes, std::int64_t{scanLines->lsize} - at));
            const std::uint8_t* got = NextPCXScanLine(scanLines.get());
            const bool ok = ReadPCXBytes(lines.get(), line.data(), n);
            if ((got != nullptr) != ok) {
                Fail("the readers fail at different lines");
            }
            if (!ok) {
                whole = false;
                break;
            }
            if (std::memcmp(got, line.data(), static_cast<std::size_t>(n)) != 0) {
                Fail("a line is not the image bytes reader's");
            }
            if (pixels.size() < kMostPixels) {
                pixels.insert(pixels.end(), got, got + n);
            }
        }
        if (whole) {
            if (NextPCXScanLine(scanLines.get()) != nullptr) {
                Fail("a line past the image data");
            }
            TPalette fast{};
            TPalette slow{};
            ReadPCXScanLinesPalette(scanLines.get(), &fast);
            ReadPCXImageBytesPalette(lines.get(), &slow);
            if (fast.count != slow.count ||
                std::memcmp(fast.entries, slow.entries, sizeof fast.entries) != 0) {
                Fail("the palettes after the data differ");
            }
            if (scanLines->lsize % lineBytes == 0 && scanLines->lsize <= kMostPixels) {
                CheckFilters(pixels, lineBytes, scanLines->lsize / lineBytes, sizeByte);
            }
        }
    }
    std::fclose(a);
    std::fclose(b);
    return 0;
}
