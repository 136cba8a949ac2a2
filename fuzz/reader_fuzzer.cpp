// Arbitrary bytes as a PCX file, read from memory by every form of the
// reader that one thread runs: the unit-by-unit reader (held to a decode
// worked out here from the bytes alone), the block decoder with each
// chunk loop this processor has and as the viewer calls it, and the line
// reader in pieces of many sizes, all held to the unit-by-unit reader;
// and each of the shared-out reader's count loops over the image data.
// The allocations the reader makes (the record, the pixel buffer) are
// made to fail in turn, and nothing may be kept after any read.
//
// The input is the file. Headers that call for more than kMostBytes of
// pixels are left out: no file of the size fuzzed (-max_len, 64 KiB)
// decodes to that much (a byte of data gives at most 31.5 pixels), and
// under the sanitizers every such buffer costs a write of its shadow; the
// hostile-file tests read such claims. The shared-out reader, which only
// takes pictures of megabytes, is held to this one by the property test in
// tests/ over large generated pictures.
#include "fuzz_record.h"
#include "support/decode_by_units.h"

#include "emulated_pc/machine.h"
#include "emulated_pc/memory.h"
#include "pcx/decoder.h"
#include "pcx/pcx.h"
#include "pcx/pcx_image_bytes.h"
#include "pcx/read_failure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr const char* kName = "reader_fuzzer";
constexpr std::size_t kHeaderSize = 128;
constexpr std::int32_t kMostBytes = 4 << 20;

// What the reader must give for these bytes: null, or these pixels and
// this palette. Written from the file's rules, one unit at a time over the
// bytes, so it shares nothing with the reader but the size computation.
struct Expected {
    bool loads = false;
    std::vector<std::uint8_t> pixels;
    TPalette pal{};
};

Expected ExpectedDecode(const std::uint8_t* file, std::size_t size, std::int32_t lsize) {
    Expected e;
    std::size_t at = kHeaderSize;
    std::int64_t decoded = 0;
    e.pixels.reserve(static_cast<std::size_t>(lsize));
    const bool plain = file[2] == 0; // encoding 0: the bytes as they are
    while (decoded < lsize) {
        if (at >= size) {
            return e;
        }
        std::uint8_t value = file[at++];
        int count = 1;
        if (!plain && (value & 0xC0) == 0xC0) {
            count = value & 0x3F;
            if (at >= size) {
                return e;
            }
            value = file[at++];
        }
        e.pixels.insert(e.pixels.end(),
                        static_cast<std::size_t>(std::min<std::int64_t>(count, lsize - decoded)),
                        value);
        decoded += count;
    }
    e.loads = true;
    if (at < size && file[at] == 12) {
        ++at;
        std::size_t entries = std::min<std::size_t>(256, (size - at) / 3);
        e.pal.count = static_cast<std::int16_t>(entries);
        std::memcpy(e.pal.entries, file + at, entries * 3);
    } else if (size - at == 768) {
        // No marker, but exactly a palette's bytes to the end: the palette.
        e.pal.count = 256;
        std::memcpy(e.pal.entries, file + at, 768);
    } else {
        // No palette: the reader gives a grey ramp.
        e.pal.count = 256;
        for (int i = 0; i < 256; ++i) {
            auto v = static_cast<byte>(i);
            e.pal.entries[i] = TColor{v, v, v};
        }
    }
    return e;
}

void Check(const char* reader, const char* wrong) {
    std::fprintf(stderr, "%s: %s: ", kName, reader);
    fuzz::Fail(kName, wrong);
}

bool SamePalette(const TPalette& a, const TPalette& b) {
    return a.count == b.count && std::memcmp(a.entries, b.entries, sizeof(TColor) * a.count) == 0;
}

// Null when `e` says so, else the record `e` describes; released after.
void CheckRecord(const char* reader, TPCX* pcx, const Expected& e, const std::uint8_t* file) {
    if ((pcx != nullptr) != e.loads) {
        Check(reader, pcx != nullptr ? "a picture came back from a file that has none"
                                     : "no picture came back from a readable file");
    }
    if (pcx == nullptr) {
        return;
    }
    if (std::memcmp(&pcx->header, file, kHeaderSize) != 0) {
        Check(reader, "the header differs from the file's first 128 bytes");
    }
    if (std::memcmp(pcx->pbits, e.pixels.data(), e.pixels.size()) != 0) {
        Check(reader, "the pixel buffer differs from the decoded units");
    }
    if (!SamePalette(pcx->pal, e.pal)) {
        Check(reader, "the palette differs");
    }
    FreePCX(pcx);
}

// One of the reader's ways, through a memory stream over the bytes (which
// it only reads).
template <typename Decode>
TPCX* DecodeBytes(Decode decode, const std::uint8_t* data, std::size_t size) {
    std::FILE* fp = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (fp == nullptr) {
        fuzz::Fail(kName, "fmemopen");
    }
    TPCX* pcx = decode(fp);
    std::fclose(fp);
    return pcx;
}

// The image bytes reader in pieces whose sizes go round a list (which one first
// depends on the file's size), some skipped rather than read, then the
// palette; it must hand out what `e` holds and fail where it fails.
void CheckLines(const std::uint8_t* data, std::size_t size, const Expected& e) {
    static constexpr std::int32_t kPieces[] = {1, 3, 64, 7, 1000, 65, 4099, 2, 70000, 129};
    static auto lines = std::make_unique<TPCXImageBytes>();
    std::FILE* fp = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!OpenPCXImageBytes(lines.get(), fp)) {
        fuzz::Fail(kName, "the image bytes reader refused a header the reader takes");
    }
    std::vector<byte> got(e.pixels.size() + 70000);
    std::size_t next = size % std::size(kPieces);
    std::int32_t at = 0;
    bool ok = true;
    while (ok && at < lines->lsize) {
        const std::int32_t n = kPieces[next++ % std::size(kPieces)];
        const bool skip = next % 7 == 3;
        ok = ReadPCXBytes(lines.get(), skip ? nullptr : got.data() + at, n);
        if (ok && skip && static_cast<std::size_t>(at) < e.pixels.size()) {
            std::memcpy(got.data() + at, e.pixels.data() + at,
                        std::min<std::size_t>(n, e.pixels.size() - at));
        }
        at += std::min(n, lines->lsize - at);
    }
    if (ok != e.loads) {
        Check("image bytes reader", ok ? "all the lines came from a file that ends early"
                                       : "the lines stopped in a readable file");
    }
    if (ok) {
        if (std::memcmp(got.data(), e.pixels.data(), e.pixels.size()) != 0) {
            Check("image bytes reader", "the lines differ from the decoded units");
        }
        TPalette pal;
        ReadPCXImageBytesPalette(lines.get(), &pal);
        if (!SamePalette(pal, e.pal)) {
            Check("image bytes reader", "the palette differs");
        }
    }
    std::fclose(fp);
}

// A header whose lines cannot hold its width: the image bytes reader refuses it,
// as every other reader does.
void CheckLinesRefused(const std::uint8_t* data, std::size_t size) {
    static auto lines = std::make_unique<TPCXImageBytes>();
    std::FILE* fp = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (OpenPCXImageBytes(lines.get(), fp)) {
        fuzz::Fail(kName, "the image bytes reader took a header whose lines cannot hold its width");
    }
    std::fclose(fp);
}

// The decoder that keeps its place, handed the file in pieces whose sizes
// come from its own bytes (cutting units anywhere), its data taken into
// rooms of sizes from the same list or passed over: what `e` holds, and a
// failure where the file has none.
void CheckDecoder(const std::uint8_t* data, std::size_t size, const Expected& e, int loop) {
    static constexpr std::size_t kSizes[] = {1, 2, 3, 64, 7, 1000, 65, 144, 4099, 70000, 129};
    static std::vector<byte> room(70000);
    TPCXDecoder d;
    StartPCXDecoder(&d, loop);
    std::vector<byte> got;
    std::size_t next = size + static_cast<std::size_t>(loop);
    std::size_t at = 0;
    while (at < size && d.stage < kPCXStageDone) {
        const std::size_t n = std::min(kSizes[next++ % std::size(kSizes)], size - at);
        const std::vector<byte> piece(data + at, data + at + n);
        TPCXInput in{piece.data(), piece.data() + n};
        while (PCXDecoderCanGoOn(&d, &in)) {
            if (d.stage != kPCXStageData) {
                TakePCXBytes(&d, &in);
                continue;
            }
            const std::size_t k = kSizes[next++ % std::size(kSizes)];
            if (next % 5 == 2) {
                const auto from = static_cast<std::size_t>(d.decoded);
                const auto skipped =
                    static_cast<std::size_t>(SkipPCXData(&d, &in, static_cast<std::int64_t>(k)));
                got.insert(got.end(),
                           e.pixels.begin() + static_cast<long>(std::min(from, e.pixels.size())),
                           e.pixels.begin() +
                               static_cast<long>(std::min(from + skipped, e.pixels.size())));
                got.resize(from + skipped);
                continue;
            }
            const std::size_t n2 = DecodePCXData(&d, &in, room.data(), 1 + k / 2, k);
            got.insert(got.end(), room.begin(), room.begin() + static_cast<long>(n2));
        }
        at += n;
    }
    EndPCXDecoder(&d);
    if ((d.stage == kPCXStageDone) != e.loads) {
        Check("decoder", e.loads ? "failed on a readable file" : "read a file that has no picture");
    }
    if (e.loads && (got != e.pixels || !SamePalette(d.pal, e.pal) ||
                    std::memcmp(&d.header, data, kHeaderSize) != 0)) {
        Check("decoder", "the pixels, the palette or the header differ from the units'");
    }
}

// Every count loop over the image data up to its last byte below C0h (so
// whole units) gives what the units there decode to.
void CheckCounts(const std::uint8_t* data, std::size_t size) {
    std::size_t end = size;
    while (end > kHeaderSize && data[end - 1] >= 0xC0) {
        --end;
    }
    if (end <= kHeaderSize) {
        return;
    }
    std::int64_t want = 0;
    for (std::size_t at = kHeaderSize; at < end; ++at) {
        if (data[at] >= 0xC0) {
            want += data[at++] & 0x3F;
        } else {
            ++want;
        }
    }
    const auto bytes = static_cast<std::int64_t>(end - kHeaderSize);
    for (int loop = 0; loop < PCXCountLoops(); ++loop) {
        if (PCXCountUnitsWithLoop(data + kHeaderSize, bytes, loop) != want) {
            fuzz::Fail(kName, "a count loop's count differs from the units'");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0; // a memory stream cannot be empty; an empty file gives null anyway
    }
    Expected e;
    if (size >= kHeaderSize) {
        TPCXHeader header;
        std::memcpy(&header, data, kHeaderSize);
        const std::int32_t lsize = PCXBufferSize(&header);
        if (lsize > kMostBytes) {
            return 0;
        }
        if (PCXHeaderFault(&header) == kPCXReadOK) {
            e = ExpectedDecode(data, size, lsize);
            CheckLines(data, size, e);
        } else if (lsize > 0) {
            CheckLinesRefused(data, size);
        }
    }
    for (int loop = 0; loop < PCXChunkLoops(); ++loop) {
        CheckDecoder(data, size, e, loop);
    }
    CheckCounts(data, size);
    platform::FailAllocation(-1);
    CheckRecord("unit by unit", DecodeBytes(DecodePCXFileByUnits, data, size), e, data);
    for (int loop = 0; loop < PCXChunkLoops(); ++loop) {
        CheckRecord(
            "one thread, each chunk loop",
            DecodeBytes([loop](std::FILE* fp) { return DecodePCXFileWithChunkLoop(fp, loop); },
                        data, size),
            e, data);
    }
    CheckRecord("block decoder", DecodeBytes(DecodePCXFile, data, size), e, data);

    // The record, then the pixel buffer, cannot be had: null, nothing kept.
    for (int n = 0; n < 2; ++n) {
        platform::FailAllocation(n);
        if (DecodeBytes(DecodePCXFile, data, size) != nullptr && (n == 0 || e.loads)) {
            Check("block decoder", "a picture came back without its memory");
        }
        platform::FailAllocation(n);
        if (DecodeBytes(DecodePCXFileByUnits, data, size) != nullptr && (n == 0 || e.loads)) {
            Check("unit by unit", "a picture came back without its memory");
        }
    }
    platform::FailAllocation(-1);
    if (platform::BlocksInUse() != 0) {
        fuzz::Fail(kName, "a block was not released");
    }
    return 0;
}
