// The image bytes reader (OpenPCXImageBytes, ReadPCXBytes,
// ReadPCXImageBytesPalette) obtains no memory; what it reads, in pieces of
// every kind, is held to the unit-at-a-time reader by the readers' table
// (pcx_readers_test.cpp).
#include "pcx_streams.h"

#include "emulated_pc/memory.h"
#include "pcx/pcx_image_bytes.h"

#include <memory>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

TEST(PcxImageBytes, ObtainsNoMemory) {
    platform::FailAllocation(-1);
    Bytes file = Concat({Header(300, 20, 300), Literals(6000), Palette()});
    auto src = OpenStream(file, Stream::Memory);
    auto r = std::make_unique<TPCXImageBytes>();
    ASSERT_TRUE(OpenPCXImageBytes(r.get(), src->fp));
    ASSERT_TRUE(ReadPCXBytes(r.get(), nullptr, 6000));
    TPalette pal;
    ReadPCXImageBytesPalette(r.get(), &pal);
    EXPECT_EQ(pal.count, 256);
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

} // namespace
