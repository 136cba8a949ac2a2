// Arbitrary bytes as a PCX file through the thumbnailer, as the desktop
// hands it a file: it must write a PNG exactly when the whole-file reader
// loads the file and its header describes a picture, and at full size that
// PNG must hold the colours the whole-file reader and the conversion give
// every pixel.
//
// Input: the file, then one byte for the size: 0 full size, otherwise the
// longest side (1 to 255). Pictures of more than 4 million pixels are left
// to the memory test: their PNG would not fit the fuzzer's memory.
#include "convert/convert.h"
#include "convert/kind.h"
#include "emulated_pc/memory.h"
#include "pcx/pcx.h"
#include "thumbnailer/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

constexpr std::int64_t kMostPixels = 4 << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "thumbnail_fuzzer: %s\n", what);
    std::abort();
}

// The picture's colours from the whole-file record: the viewer's reading
// of each kind.
std::vector<std::uint8_t> ExpectedColours(TPCX* pcx) {
    const int width = PCXWidth(pcx);
    const int height = PCXHeight(pcx);
    const std::int32_t stride = pcx->header.BytesPerLine * pcx->header.NPlanes;
    const std::int32_t bytesPerLine = pcx->header.BytesPerLine;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const TPCXKind kind = PCXKind(&pcx->header);
    if (kind == kTrueColour) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] =
                        x < bytesPerLine ? pcx->pbits[y * stride + k * bytesPerLine + x] : 0;
                }
            }
        }
        return rgb;
    }
    if (kind == kTrueColourBGR) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 3; ++k) {
                    rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] =
                        3 * x < bytesPerLine ? pcx->pbits[y * stride + 3 * x + 2 - k] : 0;
                }
            }
        }
        return rgb;
    }
    std::int32_t rowStride = stride;
    if (kind == kPacked || kind == kBitPlanes) {
        if (!ConvertPCX(pcx)) {
            Fail("the conversion refused a picture the thumbnailer showed");
        }
        rowStride = width;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int64_t at = std::int64_t{y} * rowStride + x;
            const int index = at < PCXBufferSize(&pcx->header) ? pcx->pbits[at] : 0;
            const TColor c = index < pcx->pal.count ? pcx->pal.entries[index] : TColor{0, 0, 0};
            std::uint8_t* to = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            to[0] = c.red;
            to[1] = c.green;
            to[2] = c.blue;
        }
    }
    return rgb;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t fileSize = size - 1;
    const int thumbSize = data[fileSize];
    // A DCX file's pages are held to the reader by dcx_fuzzer.
    if (fileSize >= 4 && data[0] == 0xB1 && data[1] == 0x68 && data[2] == 0xDE && data[3] == 0x3A) {
        return 0;
    }
    std::vector<std::uint8_t> file(data, data + fileSize);
    platform::FailAllocation(-1);

    // What the whole-file reader makes of it. A byte of image data gives at
    // most 63 pixels, so a larger claim cannot load (and is not asked for).
    bool picture = false;
    int width = 0;
    int height = 0;
    TPCX* pcx = nullptr;
    if (fileSize >= 128) {
        TPCXHeader h;
        std::memcpy(&h, data, 128);
        const std::int32_t lsize = PCXBufferSize(&h);
        if (lsize > 0 && lsize <= 63 * static_cast<std::int64_t>(fileSize)) {
            std::FILE* fp = fmemopen(file.data(), file.size(), "rb");
            pcx = DecodePCXFile(fp);
            std::fclose(fp);
        }
        if (pcx != nullptr) {
            width = PCXWidth(pcx);
            height = PCXHeight(pcx);
            const std::int64_t stride = std::int64_t{h.BytesPerLine} * h.NPlanes;
            picture = width > 0 && height > 0 && stride > 0 && stride * height == lsize;
        }
    }
    if (picture && std::int64_t{width} * height > kMostPixels) {
        FreePCX(pcx);
        return 0;
    }

    std::FILE* in = fmemopen(file.data(), file.size(), "rb");
    char* png = nullptr;
    std::size_t pngSize = 0;
    std::FILE* out = open_memstream(&png, &pngSize);
    const thumbnailer::Outcome outcome = thumbnailer::WriteThumbnail(in, thumbSize, out);
    std::fclose(in);
    std::fclose(out);
    if (outcome == thumbnailer::Outcome::WriteError) {
        Fail("writing to memory failed");
    }
    if ((outcome == thumbnailer::Outcome::Written) != picture) {
        Fail(picture ? "no PNG of a picture the reader loads"
                     : "a PNG of a file that is no picture");
    }
    if (picture) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&image, png, pngSize) == 0) {
            Fail("the PNG does not read back");
        }
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> got(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, got.data(), 0, nullptr) == 0) {
            Fail("the PNG's pixels do not read back");
        }
        const int longest = width > height ? width : height;
        const bool fullSize = thumbSize == 0 || longest <= thumbSize;
        if (fullSize &&
            (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height)) {
            Fail("the full-size PNG has another size");
        }
        if (!fullSize && (static_cast<int>(std::max(image.width, image.height)) != thumbSize)) {
            Fail("the thumbnail's longer side is not the size asked for");
        }
        if (fullSize && got != ExpectedColours(pcx)) {
            Fail("the full-size PNG's colours differ from the whole-file reader's");
        }
    }
    std::free(png);
    FreePCX(pcx);
    return 0;
}
