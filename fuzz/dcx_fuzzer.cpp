// Arbitrary bytes as the table and pages of a DCX file, read the ways the
// viewer and the thumbnailer read one: the table, each page from its offset
// (which must give what the bytes from that offset on give as a PCX file of
// their own, through a memory stream and through a plain file), and the
// thumbnailer's PNG of the first page that is a picture.
//
// Input: the file after its number (the fuzzer puts 987654321 in front, so
// that every input is a DCX file), then one byte for the thumbnail's size
// (0 full size). At most 16 pages are read, and pages whose header claims
// more than their bytes could decode to are taken as cut short unread.
#include "emulated_pc/memory.h"
#include "pcx/dcx.h"
#include "pcx/pcx.h"
#include "pcx/read_failure.h"
#include "thumbnailer/thumbnail.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

namespace {

constexpr int kMostPagesRead = 16;
constexpr std::int64_t kMostPixels = 1 << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "dcx_fuzzer: %s\n", what);
    std::abort();
}

bool Same(const TPCX* a, const TPCX* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return std::memcmp(&a->header, &b->header, sizeof a->header) == 0 &&
           a->pal.count == b->pal.count &&
           std::memcmp(a->pal.entries, b->pal.entries,
                       3 * static_cast<std::size_t>(a->pal.count)) == 0 &&
           std::memcmp(a->pbits, b->pbits, static_cast<std::size_t>(PCXBufferSize(&a->header))) ==
               0;
}

// The bytes as a PCX file of their own.
TPCX* DecodeAlone(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    std::vector<std::uint8_t> copy = bytes;
    std::FILE* fp = fmemopen(copy.data(), copy.size(), "rb");
    TPCX* pcx = DecodePCXFile(fp);
    std::fclose(fp);
    return pcx;
}

// A page from its offset, through the stream.
TPCX* DecodePage(std::FILE* fp, std::uint32_t offset) {
    std::clearerr(fp);
    return SeekDCXPage(fp, offset) ? DecodePCXFile(fp) : nullptr;
}

// A header the thumbnailer takes for a picture: its sizes describe its
// buffer, and its lines hold its width.
bool IsPicture(const TPCXHeader* h) {
    const TPCX record{*h, {}, nullptr};
    const std::int64_t stride = std::int64_t{h->BytesPerLine} * h->NPlanes;
    return PCXWidth(&record) > 0 && PCXHeight(&record) > 0 && stride > 0 &&
           stride * PCXHeight(&record) == PCXBufferSize(h) && PCXHeaderFault(h) == kPCXReadOK;
}

// What the thumbnailer's search must find: each page as found here.
struct KnownPages {
    std::int64_t fileSize;
    TDCXPageRead read[kMostPagesRead];
    std::uint32_t offsets[kMostPagesRead];
};

TDCXPageRead Known(void* context, std::uint32_t offset, std::int64_t* fileEnd) {
    const auto* known = static_cast<const KnownPages*>(context);
    for (int k = 0; k < kMostPagesRead; ++k) {
        if (known->offsets[k] == offset) {
            *fileEnd = known->fileSize;
            return known->read[k];
        }
    }
    Fail("a page tried that is not in the table");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<std::uint8_t> file{0xB1, 0x68, 0xDE, 0x3A};
    file.insert(file.end(), data, data + size - 1);
    const int thumbSize = data[size - 1];
    platform::FailAllocation(-1);

    // The table: the offsets before the first 0, 1023 at most, whole ones.
    std::FILE* memory = fmemopen(file.data(), file.size(), "rb");
    TDCXPages pages;
    if (!ReadDCXPages(&pages, memory)) {
        Fail("a file with the number is no DCX file");
    }
    std::size_t expected = 0;
    while (expected < 1023 && 4 + 4 * (expected + 1) <= file.size()) {
        const std::uint8_t* p = file.data() + 4 + 4 * expected;
        if ((p[0] | p[1] | p[2] | p[3]) == 0) {
            break;
        }
        ++expected;
    }
    if (pages.count != static_cast<std::int16_t>(expected)) {
        Fail("the table holds another number of pages");
    }

    // A plain file too, which the reader may read at offsets on threads.
    std::FILE* plain = std::tmpfile();
    if (plain == nullptr || std::fwrite(file.data(), 1, file.size(), plain) != file.size()) {
        Fail("cannot write the file");
    }

    // Each page, as far as the thumbnailer's choice can be known: what it
    // reads as, and the first that is a picture as the search finds it.
    KnownPages known{static_cast<std::int64_t>(file.size()), {}, {}};
    TPCX* alonePages[kMostPagesRead] = {};
    const int readPages = pages.count < kMostPagesRead ? pages.count : kMostPagesRead;
    for (int k = 0; k < readPages; ++k) {
        const std::uint32_t offset = pages.offsets[k];
        const std::uint8_t* entry = file.data() + 4 + 4 * k;
        if ((entry[0] | entry[1] << 8 | entry[2] << 16 |
             static_cast<std::uint32_t>(entry[3]) << 24) != offset) {
            Fail("an offset is not the table's");
        }
        std::vector<std::uint8_t> rest;
        if (offset < file.size()) {
            rest.assign(file.begin() + offset, file.end());
        }
        known.offsets[k] = offset;
        known.read[k] = kDCXPageRefused;
        TPCXHeader h;
        if (rest.size() < 128) {
            continue;
        }
        std::memcpy(&h, rest.data(), 128);
        if (!IsPicture(&h)) {
            continue;
        }
        // More than its bytes could decode to: cut short, without decoding.
        known.read[k] = kDCXPageCutShort;
        if (PCXBufferSize(&h) > 63 * static_cast<std::int64_t>(rest.size())) {
            continue;
        }
        TPCX* alone = DecodeAlone(rest);
        TPCX* fromMemory = DecodePage(memory, offset);
        TPCX* fromFile = DecodePage(plain, offset);
        if (!Same(alone, fromMemory) || !Same(alone, fromFile)) {
            Fail("a page read from its offset differs from its bytes read alone");
        }
        FreePCX(fromMemory);
        FreePCX(fromFile);
        if (alone != nullptr) {
            known.read[k] = kDCXPageWhole;
        }
        alonePages[k] = alone;
    }
    std::fclose(memory);
    int firstPicture = FindWholeDCXPage(known.offsets, static_cast<std::int16_t>(readPages), Known,
                                        &known); // its page, -1: none; -2: not known
    if (pages.count > kMostPagesRead && firstPicture == -1) {
        firstPicture = -2;
    }
    TPCX* shown = nullptr;
    for (int k = 0; k < readPages; ++k) {
        if (k == firstPicture) {
            shown = alonePages[k];
        } else {
            FreePCX(alonePages[k]);
        }
    }

    // The thumbnailer: a PNG exactly when a page is a picture, of its size.
    if (firstPicture != -2 &&
        (shown == nullptr || std::int64_t{PCXWidth(shown)} * PCXHeight(shown) <= kMostPixels)) {
        std::rewind(plain);
        char* png = nullptr;
        std::size_t pngSize = 0;
        std::FILE* out = open_memstream(&png, &pngSize);
        const thumbnailer::Outcome outcome = thumbnailer::WriteThumbnail(plain, thumbSize, out);
        std::fclose(out);
        if (outcome == thumbnailer::Outcome::WriteError) {
            Fail("writing to memory failed");
        }
        if ((outcome == thumbnailer::Outcome::Written) != (shown != nullptr)) {
            Fail(shown != nullptr ? "no PNG of a DCX file with a picture"
                                  : "a PNG of a DCX file without a picture");
        }
        if (shown != nullptr) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_memory(&image, png, pngSize) == 0) {
                Fail("the PNG does not read back");
            }
            const int width = PCXWidth(shown);
            const int height = PCXHeight(shown);
            const int longest = width > height ? width : height;
            if ((thumbSize == 0 || longest <= thumbSize) &&
                (static_cast<int>(image.width) != width ||
                 static_cast<int>(image.height) != height)) {
                Fail("the PNG is not the size of the first picture");
            }
            png_image_free(&image);
        }
        std::free(png);
    }
    FreePCX(shown);
    std::fclose(plain);
    return 0;
}
