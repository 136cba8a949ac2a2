// What a DCX file whose table names page after page cut short costs the
// thumbnailer and the viewer, in bytes read (the gdk-pixbuf module is held
// to the same in its own test).
#include "costly_dcx.h"
#include "program_run.h"

#include "thumbnailer/thumbnail.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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
    ExpectCostOfTheirSize(
        [this](const Bytes& file) {
            std::string path = WriteTemp("costly.dcx", file);
            // Its 1023 reports go nowhere: reading them back would count.
            std::fflush(stderr);
            const int saved = dup(2);
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, 2);
            ExpectReadError(Run({path}));
            std::fflush(stderr);
            dup2(saved, 2);
            close(nowhere);
            close(saved);
            std::remove(path.c_str());
        },
        // Its list reads each page's header once before the search (the
        // whole file when its headers fill it): counted with the rest.
        2);
}

} // namespace
