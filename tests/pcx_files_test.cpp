// The PCX reader on files written by other programs (ImageMagick, Pillow,
// netpbm and other projects' test pictures), against what Pillow decodes
// from the same files. tests/data/fixtures.txt lists them; the script
// tools/make_test_data.py made the lot.
#include "owned_picture.h"
#include "pcx/pcx.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string DataPath(const std::string& name) {
    return std::string(VISTELO_TEST_DATA) + "/" + name;
}

Bytes ReadAll(const std::string& name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line of fixtures.txt. `pixels` holds, for every line and every plane
// in it, the first `lineBytes` bytes of that plane's BytesPerLine.
struct Fixture {
    std::string file;
    int width = 0, height = 0, bytesPerLine = 0, planes = 0, lineBytes = 0;
    bool palette = false;
};

std::vector<Fixture> ReadFixtures() {
    std::ifstream in(DataPath("fixtures.txt"));
    std::vector<Fixture> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Fixture f;
        std::string palette;
        fields >> f.file >> f.width >> f.height >> f.bytesPerLine >> f.planes >> f.lineBytes >>
            palette;
        f.palette = palette == "yes";
        rows.push_back(f);
    }
    return rows;
}

// Loads one file and compares it with what Pillow made of it.
void ExpectAgreement(const Fixture& f) {
    Picture pcx(LoadPCX(DataPath(f.file).c_str()));
    ASSERT_NE(pcx, nullptr);
    ASSERT_EQ(PCXWidth(pcx.get()), f.width);
    ASSERT_EQ(PCXHeight(pcx.get()), f.height);
    ASSERT_EQ(pcx->header.BytesPerLine, f.bytesPerLine);
    ASSERT_EQ(pcx->header.NPlanes, f.planes);
    ASSERT_EQ(PCXBufferSize(&pcx->header), f.bytesPerLine * f.planes * f.height);

    // The reader keeps each stored line whole, padding and all; compare the
    // part of every plane that holds pixels.
    const std::string stem = f.file.substr(0, f.file.size() - 4);
    const Bytes pixels = ReadAll(stem + ".pixels");
    ASSERT_EQ(pixels.size(), std::size_t(f.lineBytes) * f.planes * f.height);
    Bytes stored;
    for (int y = 0; y < f.height; ++y) {
        for (int p = 0; p < f.planes; ++p) {
            const byte* line = pcx->pbits + (y * f.planes + p) * f.bytesPerLine;
            stored.insert(stored.end(), line, line + f.lineBytes);
        }
    }
    EXPECT_TRUE(stored == pixels) << "the decoded pixels differ from Pillow's";

    ASSERT_EQ(pcx->pal.count, 256);
    Bytes colours;
    for (const TColor& c : pcx->pal.entries) {
        colours.insert(colours.end(), {c.red, c.green, c.blue});
    }
    Bytes expected;
    if (f.palette) {
        expected = ReadAll(stem + ".palette");
    } else {
        for (int i = 0; i < 256; ++i) { // no palette after the data: a grey ramp
            expected.insert(expected.end(), 3, static_cast<std::uint8_t>(i));
        }
    }
    EXPECT_TRUE(colours == expected) << "the palette differs";
}

TEST(PcxFiles, AgreeWithPillow) {
    const std::vector<Fixture> fixtures = ReadFixtures();
    ASSERT_FALSE(fixtures.empty()) << "no fixtures in " << DataPath("fixtures.txt");
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        ExpectAgreement(f);
    }
}

// Files Pillow refuses: a line shorter than the width, and three malformed
// on purpose. Each is refused whole, without harm.
TEST(PcxFiles, FilesOtherDecodersRefuse) {
    const struct {
        const char* file;
        bool loads;
    } cases[] = {
        // 88 pixels a line, 12 bytes a line (the header's size, 624 bytes,
        // is all there): refused, as Pillow and ImageMagick refuse it.
        {"python-pillow-01r_00.pcx", false},
        // BytesPerLine 0: no pixel buffer.
        {"python-pillow-ossfuzz-4836216264589312.pcx", false},
        // The data ends long before the 7,488 bytes the header asks for.
        {"python-pillow-pcx_overrun.pcx", false},
        // 256 one-bit pixels claimed in two planes of 2 bytes.
        {"python-pillow-pcx_overrun2.pcx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Picture pcx(LoadPCX(DataPath(c.file).c_str()));
        EXPECT_EQ(pcx != nullptr, c.loads);
    }
}

// The picture the viewer shows when it is given none: larger than the
// screen (at shrink factor 3 it fills it exactly), colour 0 black like the
// screen around a picture.
TEST(PcxFiles, TheBundledSampleLoads) {
    Picture pcx(LoadPCX(VISTELO_TEST_DATA "/../../examples/sample.pcx"));
    ASSERT_NE(pcx, nullptr);
    EXPECT_EQ(PCXWidth(pcx.get()), 960);
    EXPECT_EQ(PCXHeight(pcx.get()), 600);
    EXPECT_EQ(pcx->header.BytesPerLine, 960);
    EXPECT_EQ(pcx->header.NPlanes, 1);
    ASSERT_EQ(pcx->pal.count, 256);
    const TColor& c = pcx->pal.entries[0];
    EXPECT_EQ(c.red + c.green + c.blue, 0);
}

} // namespace
