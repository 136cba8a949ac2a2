// The PCX reader on small files built from bytes.
#include "heap_checked.h"
#include "owned_picture.h"
#include "pcx_bytes.h"

#include "emulated_pc/memory.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

// Neighbours differ by 7 modulo 251, so no two bytes in a row are alike. Values go up to 250 and
// so pass C0h (i = 28 gives 196, C4h); such a pixel reads back right only if it is stored as the
// value of a run.
Bytes Ramp(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 % 251);
    }
    return b;
}

using PcxReader = HeapChecked;

TEST_F(PcxReader, ReadsACompleteScreenSizedPicture) {
    Bytes pixels = Ramp(64000);
    Picture pcx(Decode(Concat({Header(320, 200, 320), Encode(pixels), Palette()})));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(PCXWidth(pcx.get()), 320);
    EXPECT_EQ(PCXHeight(pcx.get()), 200);
    EXPECT_EQ(PCXBufferSize(&pcx->header), 64000);
    EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + 64000), pixels);
    EXPECT_EQ(pcx->pal.count, 256);
    // Entry 200 has a different value for each colour, so channels read in the wrong order would
    // show.
    EXPECT_EQ(pcx->pal.entries[200].red, 200);
    EXPECT_EQ(pcx->pal.entries[200].green, 55);
    EXPECT_EQ(pcx->pal.entries[200].blue, 100);
}

TEST_F(PcxReader, KeepsTheHeaderAsRead) {
    Bytes file = Concat({Header(4, 1, 4), Bytes{1, 2, 3, 4}, Palette()});
    // These bytes are changed after the header is built and must not stop the decode: a version of
    // 3 is accepted.
    file[1] = 3;   // version
    file[12] = 72; // Hdpi
    file[16] = 99; // first colour map byte
    file[127] = 7; // end of the filler
    Picture pcx(Decode(file));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(0, std::memcmp(&pcx->header, file.data(), 128));
}

// C0h still takes the byte after it: 55h and FFh are read as the values of empty runs and dropped.
// If 55h were left unread, the pixels would be 55h, 11h, 11h, 22h.
TEST_F(PcxReader, RunOfCountZeroGivesNothing) {
    Bytes data{0xC0, 0x55, 0xC2, 0x11, 0x22, 0xC0, 0xFF, 0x33};
    Picture pcx(Decode(Concat({Header(4, 1, 4), data, Palette()})));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + 4), (Bytes{0x11, 0x11, 0x22, 0x33}));
}

// The buffer is 2 x 3 = 6 bytes: C5h 9 fills the first two lines and one byte of the third, and
// the literal 4 fills the last.
TEST_F(PcxReader, RunMayCrossLineEnds) {
    Picture pcx(Decode(Concat({Header(2, 3, 2), Bytes{0xC5, 9, 4}, Palette()})));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + 6), (Bytes{9, 9, 9, 9, 9, 4}));
}

TEST_F(PcxReader, RunPastTheBufferIsCutAndDecodingStops) {
    // 4 bytes wanted; a run of 10 fills them, and the palette marker is
    // read straight after that run.
    Picture pcx(Decode(Concat({Header(4, 1, 4), Bytes{0xCA, 6}, Palette(2)})));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + 4), (Bytes{6, 6, 6, 6}));
    // Two entries mean the marker was still unread after the cut run: the six surplus pixels were
    // dropped without another unit being read.
    EXPECT_EQ(pcx->pal.count, 2);
}

// `tail` is all that follows the last pixel; `count` and `greyRamp` say what palette must come of
// it.
struct PaletteCase {
    const char* name;
    Bytes tail;
    int count;
    bool greyRamp;
};

TEST_F(PcxReader, PaletteAfterTheImageData) {
    const PaletteCase cases[] = {
        {"full", Palette(256), 256, false},
        {"ten bytes: three whole entries", Concat({Palette(3), Bytes{1}}), 3, false},
        {"marker only", Bytes{12}, 0, false},
        {"more than 256 entries", Palette(300), 256, false},
        {"no marker", Bytes{11, 1, 2, 3}, 256, true},
        {"file ends after the data", Bytes{}, 256, true},
    };
    for (const PaletteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 5 and 6 are literals that fill the 2-byte buffer, so the palette read starts at the
        // first byte of the tail.
        Picture pcx(Decode(Concat({Header(2, 1, 2), Bytes{5, 6}, c.tail})));
        ASSERT_NE(pcx, nullptr);
        EXPECT_EQ(pcx->pal.count, c.count);
        // Without the marker byte 12 the picture still decodes and gets 256 greys, while a marker
        // with nothing after it gives a count of 0.
        if (c.greyRamp) {
            for (int i = 0; i < 256; ++i) {
                EXPECT_EQ(pcx->pal.entries[i].red, i);
                EXPECT_EQ(pcx->pal.entries[i].green, i);
                EXPECT_EQ(pcx->pal.entries[i].blue, i);
            }
        } else if (c.count > 0) {
            // Red equals the entry's index, so this checks the last whole entry: ten colour bytes
            // give 10 / 3 = 3 entries, the last with red 2.
            EXPECT_EQ(pcx->pal.entries[c.count - 1].red, c.count - 1);
        }
    }
}

TEST_F(PcxReader, OddWidthKeepsThePaddedLines) {
    // 3 pixels a line, stored in 4 bytes; nothing is stripped.
    Bytes data{1, 2, 3, 0, 4, 5, 6, 0};
    Picture pcx(Decode(Concat({Header(3, 2, 4), data, Palette()})));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(PCXWidth(pcx.get()), 3);
    // 8 is BytesPerLine 4 x 2 lines, not the width x 2, so code that walks the pixels must step by
    // BytesPerLine.
    EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + 8), data);
}

TEST_F(PcxReader, TruncatedFilesGiveNothing) {
    Bytes good = Concat({Header(4, 2, 4), Bytes{1, 0xC3, 2, 3, 0xC2, 4}, Palette()});
    // Lengths count from the start of the file: 127 is one byte short of the header, 129 keeps the
    // literal 1, and 130 ends at C3h with its value gone.
    const struct {
        const char* name;
        std::size_t length;
    } cuts[] = {
        {"empty", 0},
        {"inside the header", 127},
        {"after the header", 128},
        {"after a literal", 129},
        {"one byte into a run", 130},
        {"before the last unit", 133},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        EXPECT_EQ(Decode(Bytes(good.begin(), good.begin() + cut.length)), nullptr);
    }
}

TEST_F(PcxReader, SizesThatAreNotPositiveGiveNothing) {
    struct SizeCase {
        const char* name;
        HeaderFields fields;
    };
    auto fields = [](std::int16_t yMin, std::int16_t yMax, std::int16_t bpl, std::uint8_t planes) {
        HeaderFields f;
        f.xMax = 319;
        f.yMin = yMin;
        f.yMax = yMax;
        f.bytesPerLine = bpl;
        f.planes = planes;
        return f;
    };
    // The size is lines x BytesPerLine x NPlanes. YMax 5 with YMin 10 gives 5 - 10 + 1 = -4 lines,
    // so -1280 bytes; a zero factor gives 0.
    const SizeCase cases[] = {
        {"YMax below YMin", fields(10, 5, 320, 1)},
        {"BytesPerLine 0", fields(0, 9, 0, 1)},
        {"NPlanes 0", fields(0, 9, 320, 0)},
        {"negative BytesPerLine", fields(0, 9, -320, 1)},
        // 32767 x 255 x 32767 keeps, at 32 bits, a negative value.
        {"product wraps negative", fields(0, 32766, 32767, 255)},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(PCXBufferSize(&reinterpret_cast<const TPCXHeader&>(*Header(c.fields).data())), 0);
        EXPECT_EQ(Decode(Concat({Header(c.fields), Bytes(64, 1), Palette()})), nullptr);
    }
}

// The height is kept to a signed 16 bits before it is multiplied, and the product to a signed 32.
TEST_F(PcxReader, BufferSizeWrapsAtSixteenAndThirtyTwoBits) {
    auto size = [](std::int16_t yMin, std::int16_t yMax, std::int16_t bpl, std::uint8_t planes) {
        HeaderFields f;
        f.yMin = yMin;
        f.yMax = yMax;
        f.bytesPerLine = bpl;
        f.planes = planes;
        Bytes h = Header(f);
        TPCXHeader header;
        std::memcpy(&header, h.data(), 128);
        return PCXBufferSize(&header);
    };
    EXPECT_EQ(size(0, 199, 320, 1), 64000);
    EXPECT_EQ(size(0, 479, 640, 3), 640 * 3 * 480);
    // The height wraps at 16 bits: -32768 - 32767 + 1 = 2.
    EXPECT_EQ(size(32767, -32768, 10, 1), 20);
    // Negative BytesPerLine with a negative height gives a positive size.
    EXPECT_EQ(size(0, -3, -10, 1), 20);
    // 16384 x 255 x 32767 = 136,897,904,640 = 31 x 2^32 + 3,753,918,464,
    // which keeps its low 32 bits as a negative value.
    EXPECT_EQ(size(0, 32766, 16384, 255), static_cast<std::int32_t>(3753918464u));
    // 16384 x 128 x 1024 = 2^31 wraps to the most negative value.
    EXPECT_EQ(size(0, 1023, 16384, 128), INT32_MIN);
}

TEST_F(PcxReader, HugeClaimOverATinyFileFailsFast) {
    // About 2 GB claimed, a few bytes there: the buffer is obtained but
    // the data ends at once.
    HeaderFields f;
    // With YMin at 0 the size is 32767 x 2 x 32767 = 2,147,352,578, just under the signed 32-bit
    // limit, so it passes as positive; a third plane would wrap it negative.
    f.xMax = 32766;
    f.yMax = 32766;
    f.bytesPerLine = 32767;
    f.planes = 2;
    EXPECT_EQ(Decode(Concat({Header(f), Bytes{1, 2, 3}})), nullptr);
}

TEST_F(PcxReader, EveryAllocationFailureReleasesAll) {
    Bytes file = Concat({Header(8, 8, 8), Encode(Ramp(64)), Palette()});
    Picture whole(Decode(file));
    ASSERT_NE(whole, nullptr);
    // The first decode shows the file is good, so a null below comes from the failed allocation.
    // Its blocks must be freed here or they would count in BlocksInUse.
    whole.reset();
    // Must match the number of blocks a decode obtains; with a larger number there, the later
    // failures would go untested.
    int allocations = 2; // the record and the pixel buffer
    for (int n = 0; n < allocations; ++n) {
        SCOPED_TRACE(n);
        platform::FailAllocation(n);
        EXPECT_EQ(Decode(file), nullptr);
        EXPECT_EQ(platform::BlocksInUse(), 0);
    }
    platform::FailAllocation(-1);
}

TEST_F(PcxReader, EncgetReadsUnits) {
    Bytes data{0x3F, 0xC5, 0x80, 0xFF};
    std::FILE* fp = fmemopen(data.data(), data.size(), "rb");
    std::int16_t value = -1;
    std::int16_t count = -1;
    ASSERT_TRUE(encget(&value, &count, fp));
    EXPECT_EQ(value, 0x3F);
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(encget(&value, &count, fp));
    EXPECT_EQ(value, 0x80);
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(encget(&value, &count, fp)); // a run byte with no value after it
    EXPECT_FALSE(encget(&value, &count, fp)); // the end
    // Count was 5 after the last whole unit, so a failing call writes it too; callers must go by
    // the return value.
    EXPECT_EQ(count, 1);
    std::fclose(fp);
}

TEST_F(PcxReader, LoadPCXOpensAndClosesTheFile) {
    std::string path =
        WriteTemp("load.pcx", Concat({Header(2, 2, 2), Bytes{1, 2, 3, 4}, Palette()}));
    Picture pcx(LoadPCX(path.c_str()));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(pcx->pbits[3], 4);
    EXPECT_EQ(LoadPCX((path + ".missing").c_str()), nullptr);
    EXPECT_EQ(LoadPCX(::testing::TempDir().c_str()), nullptr); // a directory
    EXPECT_EQ(LoadPCX("/dev/null"), nullptr);
}

TEST_F(PcxReader, FreePCXAcceptsNull) {
    // The shared reader's tests rely on this: they free both results even when both decodes gave
    // null.
    FreePCX(nullptr);
}

} // namespace
