// Arbitrary bytes as a PCX file, taken the way the viewer takes a file: read
// through a memory stream by the block decoder (on one thread, and shared
// out among threads in windows and pieces a few bytes long, so that every
// place the threads may cut the data is cut in some input) and by the
// unit-by-unit reader (all checked against a decode worked out from the
// bytes alone),
// converted to 8 bits in one plane, and drawn into the emulated frame with
// both forms of the window drawing, which must leave the same frame.
//
// Input: the file, then six bytes that say how to draw it (all of the input
// is the file when it is shorter than that):
//   left (2 bytes, little-endian), top (2 bytes): bits 0-14 are the offset;
//     with bit 15 set they count back from the picture's right or bottom
//     edge instead, so that the edges are easy to reach; never below 0.
//   zoom: 1 + (bits 0-3) % 10.
//   last byte: bits 0-2 pick an allocation that fails: none, or the n-th
//     (1 the record, 2 the pixel buffer, then the conversion's blocks and
//     the off-screen frame); bit 3 converts 24-bit colours by diffusion
//     rather than by nearest colour.
#include "convert/convert.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/memory.h"
#include "mode13/mode13.h"
#include "pcx/pcx.h"
#include "viewer/showpcx.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kTrailerSize = 6;
constexpr std::size_t kHeaderSize = 128;

struct Drawing {
    std::uint16_t left;
    std::uint16_t top;
    std::int16_t zoom;
    int failAllocation; // -1: none
    TQuantize quantize;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pcx_fuzzer: %s\n", what);
    std::abort();
}

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// An offset from its two bytes: plain, or back from the far edge.
std::int16_t Offset(std::uint16_t raw, std::int16_t extent) {
    int value = raw & 0x7FFF;
    if ((raw & 0x8000) != 0) {
        value = std::clamp(extent - value, 0, 32767);
    }
    return static_cast<std::int16_t>(value);
}

// What the reader must give for these bytes: null, or these pixels and
// this palette. Written from the file's rules, one unit at a time over the
// bytes, so it shares nothing with the reader but the size computation.
struct Expected {
    bool loads = false;
    std::vector<std::uint8_t> pixels;
    TPalette pal{};
};

Expected ExpectedDecode(const std::uint8_t* file, std::size_t size) {
    Expected e;
    if (size < kHeaderSize) {
        return e;
    }
    TPCXHeader header;
    std::memcpy(&header, file, kHeaderSize);
    const std::int32_t lsize = PCXBufferSize(&header);
    if (lsize <= 0) {
        return e;
    }
    std::size_t at = kHeaderSize;
    std::int64_t decoded = 0;
    while (decoded < lsize) {
        if (at >= size) {
            return e;
        }
        std::uint8_t value = file[at++];
        int count = 1;
        if ((value & 0xC0) == 0xC0) {
            count = value & 0x3F;
            if (at >= size) {
                return e;
            }
            value = file[at++];
        }
        // The data can only give 31.5 pixels a byte, so a claim this large
        // ends above; the vector never grows past that.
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

// Null when `e` says so, else the record `e` describes.
void CheckRecord(const char* reader, const TPCX* pcx, const Expected& e, const std::uint8_t* file) {
    if ((pcx != nullptr) != e.loads) {
        std::fprintf(stderr, "pcx_fuzzer: %s: ", reader);
        Fail(pcx != nullptr ? "a picture came back from a file that has none"
                            : "no picture came back from a readable file");
    }
    if (pcx == nullptr) {
        return;
    }
    const char* wrong = nullptr;
    const std::int32_t lsize = PCXBufferSize(&pcx->header);
    if (std::memcmp(&pcx->header, file, kHeaderSize) != 0) {
        wrong = "the header differs from the file's first 128 bytes";
    } else if (static_cast<std::size_t>(lsize) != e.pixels.size() ||
               std::memcmp(pcx->pbits, e.pixels.data(), e.pixels.size()) != 0) {
        wrong = "the pixel buffer differs from the decoded units";
    } else if (pcx->pal.count != e.pal.count ||
               std::memcmp(pcx->pal.entries, e.pal.entries, sizeof(TColor) * e.pal.count) != 0) {
        wrong = "the palette differs";
    }
    if (wrong != nullptr) {
        std::fprintf(stderr, "pcx_fuzzer: %s: ", reader);
        Fail(wrong);
    }
}

TPCXSharing sharing;

TPCX* DecodeShared(std::FILE* fp) {
    return DecodePCXFileShared(fp, &sharing);
}

int chunkLoop = 0;

TPCX* DecodeWithChunkLoop(std::FILE* fp) {
    return DecodePCXFileWithChunkLoop(fp, chunkLoop);
}

// One of the reader's ways, through a memory stream over its own copy of
// the bytes.
TPCX* DecodeBytes(TPCX* (*decode)(std::FILE*), const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    std::FILE* fp = fmemopen(file.data(), file.size(), "rb");
    if (fp == nullptr) {
        Fail("fmemopen");
    }
    TPCX* pcx = decode(fp);
    std::fclose(fp);
    return pcx;
}

// The same through a plain file, which the shared-out reader reads at
// offsets on its threads.
TPCX* DecodeFileBytes(TPCX* (*decode)(std::FILE*), const std::uint8_t* data, std::size_t size) {
    std::FILE* fp = std::tmpfile();
    if (fp == nullptr || std::fwrite(data, 1, size, fp) != size) {
        Fail("tmpfile");
    }
    std::rewind(fp);
    TPCX* pcx = decode(fp);
    std::fclose(fp);
    return pcx;
}

// The viewer's conversion: either the record is left exactly as loaded, or
// it now holds width x height bytes in one 8-bit plane.
void Convert(TPCX* pcx, TQuantize quantize) {
    const TPCXHeader header = pcx->header;
    const TPalette pal = pcx->pal;
    const phbyte pbits = pcx->pbits;
    const bool converted = ConvertPCXQuantized(pcx, quantize);
    if (pcx->pbits == pbits) {
        if (std::memcmp(&header, &pcx->header, sizeof header) != 0 ||
            std::memcmp(&pal, &pcx->pal, sizeof pal) != 0) {
            Fail("the conversion changed a record it kept");
        }
        if (converted && (header.BitsPerPixel != 8 || header.NPlanes != 1)) {
            Fail("the conversion kept a record that is not 8 bits in one plane");
        }
        return;
    }
    if (!converted) {
        Fail("a failed conversion replaced the pixels");
    }
    const TPCXHeader& h = pcx->header;
    if (h.BitsPerPixel != 8 || h.NPlanes != 1 || h.BytesPerLine != PCXWidth(pcx) ||
        PCXBufferSize(&h) != std::int32_t{PCXWidth(pcx)} * PCXHeight(pcx) || pcx->pal.count < 0 ||
        pcx->pal.count > 256) {
        Fail("a converted record is not width x height bytes with a palette");
    }
}

// A frame content that a stray write shows up against.
void FillFrame() {
    for (int i = 0; i < kFrameSize; ++i) {
        pDoubleBuffer[i] = static_cast<byte>(i * 7 + i / 320);
    }
}

void CompareDrawings(const TPCX* pcx, std::int16_t left, std::int16_t top, std::int16_t zoom) {
    static byte fast[kFrameSize];
    FillFrame();
    ShowPCX(pcx, left, top, zoom);
    std::memcpy(fast, pDoubleBuffer, kFrameSize);
    FillFrame();
    ShowPCXPerPixel(pcx, left, top, zoom);
    if (std::memcmp(fast, pDoubleBuffer, kFrameSize) != 0) {
        int i = 0;
        while (fast[i] == pDoubleBuffer[i]) {
            ++i;
        }
        std::fprintf(stderr, "left %d top %d zoom %d: pixel (%d, %d) is %d, per pixel %d\n", left,
                     top, zoom, i % 320, i / 320, fast[i], pDoubleBuffer[i]);
        Fail("ShowPCX and ShowPCXPerPixel leave different frames");
    }
    // Enlarged by the same factor: the sanitizers watch that nothing is
    // read beyond the pixel buffer.
    ShowPCXEnlarged(pcx, left, top, zoom);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Drawing d{0, 0, 1, -1, kQuantizeNearest};
    std::size_t fileSize = size;
    if (size >= kTrailerSize) {
        fileSize = size - kTrailerSize;
        const std::uint8_t* t = data + fileSize;
        d.left = Get16(t);
        d.top = Get16(t + 2);
        d.zoom = static_cast<std::int16_t>(1 + (t[4] & 0x0F) % 10);
        d.failAllocation = (t[5] & 7) - 1;
        d.quantize = (t[5] & 8) != 0 ? kQuantizeDiffuse : kQuantizeNearest;
    }
    if (fileSize == 0) {
        return 0; // a memory stream cannot be empty; an empty file gives null anyway
    }

    platform::ResetMachine();
    Expected e = ExpectedDecode(data, fileSize);
    // The unit-by-unit reader, which the block decoder is held to.
    platform::FailAllocation(-1);
    auto check = [&](const char* way, TPCX* pcx) {
        CheckRecord(way, pcx, e, data);
        FreePCX(pcx);
    };
    check("unit by unit", DecodeBytes(DecodePCXFileByUnits, data, fileSize));

    // The block decoder on one thread (with the fastest chunk loop this
    // processor runs, and with each of them), and shared out among two to four
    // threads in windows of 16 to 271 bytes cut into pieces of 1 to 13, from a
    // memory stream and from a plain file.
    check("one thread", DecodeBytes(DecodePCXFileOnOneThread, data, fileSize));
    for (chunkLoop = 0; chunkLoop < PCXChunkLoops(); ++chunkLoop) {
        check("one thread, each chunk loop", DecodeBytes(DecodeWithChunkLoop, data, fileSize));
    }
    sharing = TPCXSharing{1, static_cast<std::int32_t>(16 + fileSize % 256),
                          static_cast<std::int32_t>(1 + fileSize / 7 % 13),
                          static_cast<int>(2 + fileSize % 3)};
    check("shared out", DecodeBytes(DecodeShared, data, fileSize));
    check("shared out, from a file", DecodeFileBytes(DecodeShared, data, fileSize));

    // The block decoder, as the viewer reads, with the allocation that fails.
    platform::FailAllocation(d.failAllocation);
    TPCX* pcx = DecodeBytes(DecodePCXFile, data, fileSize);
    if (d.failAllocation == 0 || (d.failAllocation == 1 && e.loads)) {
        e.loads = false; // the record or the pixel buffer could not be had
    }
    CheckRecord("block decoder", pcx, e, data);
    if (pcx == nullptr) {
        if (platform::BlocksInUse() != 0) {
            Fail("a failed read kept a block");
        }
        return 0;
    }
    Convert(pcx, d.quantize);

    InitMode13();
    CompareDrawings(pcx, 0, 0, 1);
    CompareDrawings(pcx, Offset(d.left, PCXWidth(pcx)), Offset(d.top, PCXHeight(pcx)), d.zoom);
    RestoreOldVideoMode();
    FreePCX(pcx);
    platform::FailAllocation(-1);
    if (platform::BlocksInUse() != 0) {
        Fail("a block was not released");
    }
    return 0;
}
