// What a DCX file whose table names page after page cut short costs the
// thumbnailer and the viewer: no more than its size, as a file of one
// entry does (the gdk-pixbuf module is held to the same in its own test).
#include "costly_dcx.h"
#include "program_run.h"

#include "thumbnailer/thumbnail.h"

#include <cstdio>
#include <string>

using namespace testing_pcx;

namespace {

TEST(DcxCost, TheThumbnailerReadsATableOfPagesCutShortAtTheCostOfItsSize) {
    ExpectCostOfTheirSize([](const Bytes& file) {
        std::string path = WriteTemp("costly.dcx", file);
        std::FILE* in = std::fopen(path.c_str(), "rb");
        std::FILE* out = std::tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(thumbnailer::WriteThumbnail(in, 48, out), thumbnailer::Outcome::ReadError);
        std::fclose(out);
        std::fclose(in);
        std::remove(path.c_str());
    });
}

class DcxCostInTheViewer : public ProgramTest {};

TEST_F(DcxCostInTheViewer, ATableOfPagesCutShortCostsTheSizeOfItsFile) {
    ExpectCostOfTheirSize([this](const Bytes& file) {
        std::string path = WriteTemp("costly.dcx", file);
        ::testing::internal::CaptureStderr();
        ExpectReadError(Run({path}));
        ::testing::internal::GetCapturedStderr();
        std::remove(path.c_str());
    });
}

} // namespace
