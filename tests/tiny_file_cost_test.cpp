// Tiny complete files whose headers claim huge pictures: what they cost
// the viewer's reader and conversion (bytes asked of the PC's heap) and the
// thumbnailer (bytes read, pixels written), counted, against their size.
// Runs hold at most 63 bytes of image data in 2, and a byte at most 8
// pixels; a header whose lines cannot hold its width is refused before
// anything is asked for.
#include "bytes_read.h"
#include "heap_checked.h"
#include "tiny_files.h"

#include "convert/convert.h"
#include "emulated_pc/memory.h"
#include "pcx/read_failure.h"
#include "thumbnailer/thumbnail.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

class TinyFileCost : public HeapChecked {};

// The reader and the conversion the viewer uses: the heap bytes asked for
// are the buffer the header calls for and one byte a pixel, never more
// than the file's data can hold; a header whose lines are too short asks
// for nothing.
TEST_F(TinyFileCost, TheViewersReaderAsksMemoryForWhatTheFileHolds) {
    for (const TinyFile& t : TinyFiles()) {
        SCOPED_TRACE(t.name);
        platform::FailAllocation(-1);
        TPCX* pcx = Decode(t.file);
        EXPECT_EQ(pcx != nullptr, t.shown);
        if (pcx == nullptr) {
            EXPECT_EQ(LastPCXFailure()->reason, kPCXLineShort);
            EXPECT_EQ(platform::BytesAsked(), 0);
            continue;
        }
        EXPECT_TRUE(ConvertPCX(pcx));
        const long long most = MostDataBytes(t.file.size());
        // 24-bit pictures also take the quantizer's tables, of a size of
        // their own (its colour cube), whatever the picture's.
        constexpr long long kQuantizerTables = 8 << 20;
        EXPECT_LE(platform::BytesAsked(), sizeof(TPCX) + most + 8 * most + kQuantizerTables)
            << "for a file of " << t.file.size() << " bytes";
        FreePCX(pcx);
    }
}

// The thumbnailer at full size: it reads the file at most twice (and a
// block more) and writes no more pixels than its data holds.
TEST_F(TinyFileCost, TheThumbnailerReadsAndWritesWhatTheFileHolds) {
    for (const TinyFile& t : TinyFiles()) {
        SCOPED_TRACE(t.name);
        const std::string path = WriteTemp("tiny.pcx", t.file);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        thumbnailer::Outcome outcome{};
        const long long read = BytesRead([&] {
            std::FILE* in = std::fopen(path.c_str(), "rb");
            ASSERT_NE(in, nullptr);
            outcome = thumbnailer::WriteThumbnail(in, 0, out);
            std::fclose(in);
        });
        std::remove(path.c_str());
        // Once for the colours after the image data, once for the rows, and
        // one stdio block at the start to tell a DCX file.
        constexpr long long kStdioBlock = 4096;
        EXPECT_LE(read, 2 * static_cast<long long>(t.file.size()) + kStdioBlock);
        EXPECT_EQ(outcome,
                  t.shown ? thumbnailer::Outcome::Written : thumbnailer::Outcome::ReadError);
        if (outcome == thumbnailer::Outcome::Written) {
            // The PNG's size, from its header.
            unsigned char ihdr[24] = {};
            std::rewind(out);
            ASSERT_EQ(std::fread(ihdr, 1, sizeof ihdr, out), sizeof ihdr);
            auto big32 = [&](int at) {
                const auto byte = [&](int k) { return static_cast<long long>(ihdr[at + k]); };
                return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
            };
            EXPECT_LE(big32(16) * big32(20), 8 * MostDataBytes(t.file.size()));
        }
        std::fclose(out);
    }
}

} // namespace
