// The conversion of every kind of PCX to 8 bits in one plane, held against
// what other programs decode the same files to (tests/data/convert, made
// by tools/make_convert_data.py), and against ImageMagick's own reduction
// to 256 colours for 24-bit pictures.
#include "emulated_pc.h"
#include "heap_checked.h"
#include "one_plane_twin.h"
#include "owned_picture.h"
#include "pcx_bytes.h"

#include "convert/convert.h"
#include "emulated_pc/memory.h"
#include "emulated_pc/pc.h"
#include "pcx/picture.h"
#include "viewer/vistelo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_pcx;

namespace {

std::string DataPath(const std::string& name) {
    return std::string(VISTELO_TEST_DATA) + "/convert/" + name;
}

// The reader's test pictures, one folder up.
std::string ReaderDataPath(const std::string& name) {
    return std::string(VISTELO_TEST_DATA) + "/" + name;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size or the contents before they use the bytes.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Picture Load(const std::string& name) {
    return Picture(LoadPCX(DataPath(name).c_str()));
}

// The defaulted comparison is what lets whole vectors of pixels be held against each other with
// one EXPECT_EQ.
struct Rgb {
    byte r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The components are widened to int because a byte would be printed as a character. GoogleTest
// uses this operator when it prints the pixels of a failed comparison.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

// What the DAC shows for an 8-bit palette component: its top six bits,
// brought back to 8 bits as the monitor sees them.
int Shown(int v) {
    // Adding 31, about half of 63, rounds to the nearest: 252 >> 2 is 62, and (62 * 255 + 31) / 63
    // is 251. A value that has been through here once comes back unchanged the next time, since
    // 251 >> 2 is 62 again.
    return ((v >> 2) * 255 + 31) / 63;
}

// FNV-1a: each byte is xored in before the multiplication, which wraps at 64 bits. The stored hash
// matches only if it was made over the same order, red, green, blue, pixel after pixel from the
// top left.
std::uint64_t Fnv1a64(const std::vector<Rgb>& pixels) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const Rgb& p : pixels) {
        for (byte b : {p.r, p.g, p.b}) {
            h = (h ^ b) * 0x100000001B3ull;
        }
    }
    return h;
}

// A NAME.ref file: the picture's size and either its colour at every pixel
// or, for 24-bit pictures, the hash of its RGB bytes.
struct Reference {
    // Empty pixels mark a 24-bit picture, and the tests choose their way of checking by that; hash
    // is then the field that counts.
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    std::uint64_t hash = 0;
};

// Low byte first: the bytes 0x40, 0x01 give 320. The caller makes sure that at + 1 lies inside the
// vector.
int Get16(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

// The layout is "VREF", then width, height and number of colours in 16 bits each, then either a
// hash or a colour table followed by runs. Damage in the head or a wrong pixel total gives false;
// a file cut off inside the hash or table, or a run naming a colour outside the table, makes at()
// throw, which also fails the test.
bool ReadReference(const std::string& name, Reference* ref) {
    const Bytes b = ReadFile(DataPath(name + ".ref"));
    // Ten bytes cover the mark and the three numbers, so memcmp and the Get16 calls below stay
    // inside the file.
    if (b.size() < 10 || std::memcmp(b.data(), "VREF", 4) != 0) {
        return false;
    }
    ref->width = Get16(b, 4);
    ref->height = Get16(b, 6);
    const int colours = Get16(b, 8);
    std::size_t at = 10;
    // No colour table means a 24-bit picture, of which only the hash is stored.
    if (colours == 0) {
        // The hash is stored low byte first, so the last of its eight bytes is shifted in first
        // and ends up on top.
        for (int i = 7; i >= 0; --i) {
            ref->hash = ref->hash << 8 | b.at(at + i);
        }
        return true;
    }
    std::vector<Rgb> table;
    for (int i = 0; i < colours; ++i, at += 3) {
        table.push_back(Rgb{b.at(at), b.at(at + 1), b.at(at + 2)});
    }
    // Each pair is a run length and a table index: 3, 1 adds three pixels of table[1]. A run
    // longer than 255 needs several pairs. The position carries on from the end of the table.
    for (; at + 1 < b.size(); at += 2) {
        ref->pixels.insert(ref->pixels.end(), b[at], table.at(b[at + 1]));
    }
    // Runs may cross from one row to the next, so only the total can tell a complete picture from
    // a cut one.
    return ref->pixels.size() == static_cast<std::size_t>(ref->width) * ref->height;
}

// The colours of a converted record, pixel by pixel.
std::vector<Rgb> ColoursOf(const TPCX* pcx) {
    std::vector<Rgb> out;
    // Walking the buffer as one run of width x height bytes works only after conversion, when a
    // pixel is a byte and rows have no padding. The product is taken in 32 bits because both sizes
    // may be large.
    const std::int32_t n = std::int32_t{PCXWidth(pcx)} * PCXHeight(pcx);
    for (std::int32_t i = 0; i < n; ++i) {
        const TColor& c = pcx->pal.entries[pcx->pbits[i]];
        out.push_back(Rgb{c.red, c.green, c.blue});
    }
    return out;
}

// The pixels of a 24-bit record as loaded: red, green and blue planes.
std::vector<Rgb> TrueColoursOf(const TPCX* pcx) {
    // Call it before converting, since the conversion changes the record in place.
    std::vector<Rgb> out;
    const int width = PCXWidth(pcx);
    const int bpl = pcx->header.BytesPerLine;
    // A row holds its planes one after another, each bpl bytes long. Using bpl and NPlanes for the
    // steps skips the padding at the end of a plane and a fourth plane, if there is one.
    const int stride = bpl * pcx->header.NPlanes;
    for (int y = 0; y < PCXHeight(pcx); ++y) {
        const byte* line = pcx->pbits + y * stride;
        for (int x = 0; x < width; ++x) {
            out.push_back(Rgb{line[x], line[bpl + x], line[2 * bpl + x]});
        }
    }
    return out;
}

// The root of the mean squared difference over all components. Only the reduced picture goes
// through Shown(), so the loss of the 6-bit table counts as error against the untouched original.
// Both lists must have the same length and not be empty; the caller asserts the lengths. A single
// pixel that is off by 3 in red alone gives sqrt(9 / 3), about 1.73.
double ShownRms(const std::vector<Rgb>& original, const std::vector<Rgb>& reduced) {
    double sum = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const int d[3] = {Shown(reduced[i].r) - original[i].r, Shown(reduced[i].g) - original[i].g,
                          Shown(reduced[i].b) - original[i].b};
        sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    return std::sqrt(sum / (3.0 * static_cast<double>(original.size())));
}

// ImageMagick's 256-colour reduction of a file, read back from a PPM.
bool ImageMagickReduction(const std::string& name, const char* options, const char* label,
                          std::vector<Rgb>* out) {
    // The label keeps the dithered and undithered results of one picture in separate files.
    const std::string ppm = std::string(::testing::TempDir()) + name + "-" + label + ".ppm";
    // The program and both paths are quoted so that spaces in them do not split the command.
    const std::string command = std::string("\"") + VISTELO_IMAGEMAGICK + "\" \"" + DataPath(name) +
                                "\" -alpha off " + options + " -colors 256 \"" + ppm + "\"";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    const Bytes b = ReadFile(ppm);
    // The four fields of the PPM head fit well within 64 bytes, so the pixels need not be copied
    // into the string. The minimum keeps a shorter file from being read past its end.
    std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 64));
    std::istringstream fields(head);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxval = 0;
    fields >> magic >> width >> height >> maxval;
    // One whitespace byte stands between the head and the pixels. For "P6", "320 200" and "255" on
    // a line each, reading stops at 14 and the pixels start at 15. If a field cannot be read,
    // tellg gives -1 and this becomes 0, but maxval is then still 0 and the file is refused below.
    const std::size_t at = static_cast<std::size_t>(fields.tellg()) + 1;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // Only a maxval of 255 means one byte a component, which the size check and the loop below
    // count on.
    if (magic != "P6" || maxval != 255 || b.size() < at + 3 * n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out->push_back(Rgb{b[at + 3 * i], b[at + 3 * i + 1], b[at + 3 * i + 2]});
    }
    return true;
}

using Convert = HeapChecked;

// What every converted record must look like to the rest of the viewer.
void ExpectEightBitsInOnePlane(const TPCX* pcx) {
    EXPECT_EQ(pcx->header.BitsPerPixel, 8);
    EXPECT_EQ(pcx->header.NPlanes, 1);
    // Rows without padding are what lets ColoursOf and the tests find pixel (x, y) at y * width +
    // x.
    EXPECT_EQ(pcx->header.BytesPerLine, PCXWidth(pcx));
    EXPECT_EQ(PCXBufferSize(&pcx->header), std::int32_t{PCXWidth(pcx)} * PCXHeight(pcx));
    const std::int32_t n = PCXBufferSize(&pcx->header);
    int highest = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        highest = std::max(highest, int{pcx->pbits[i]});
    }
    // Every pixel must name a colour that the palette has. Comparing the highest index once
    // replaces a check for each pixel.
    EXPECT_LT(highest, pcx->pal.count);
}

void ExpectSameColours(const std::vector<Rgb>& ours, const Reference& ref) {
    // An ASSERT here leaves only this function, not the test that called it; it keeps the loop
    // from running past the end of the shorter list.
    ASSERT_EQ(ours.size(), ref.pixels.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // The count goes up only for wrong pixels, because && skips it for equal ones. So the
        // first is reported with its place and the rest are just counted, instead of filling the
        // log with one failure a pixel. In a picture 320 wide, index 645 is reported as (5, 2).
        if (ours[i] != ref.pixels[i] && wrong++ == 0) {
            ADD_FAILURE() << "first wrong pixel (" << i % ref.width << ", " << i / ref.width
                          << "): " << ours[i] << ", reference " << ref.pixels[i];
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels of another colour than the reference's";
}

// A 24-bit picture: read as the reference reads it, then reduced no worse
// than ImageMagick reduces it, measured on what the 6-bit colour table
// shows for both: by nearest colour against ImageMagick without dithering,
// and with error diffusion against its plain "-colors 256" (which dithers).
void ExpectGoodReduction(const std::string& name, const Reference& ref) {
    ASSERT_STRNE(VISTELO_IMAGEMAGICK, "") << "ImageMagick is needed (tools/install-deps.sh)";
    Picture pcx = Load(name);
    ASSERT_NE(pcx, nullptr);
    // Taken from the record as loaded and kept as the measure for both ways below; this copy is
    // never converted.
    const std::vector<Rgb> original = TrueColoursOf(pcx.get());
    EXPECT_EQ(Fnv1a64(original), ref.hash) << "the planes are not read as the reference reads them";

    // Each way of reducing is paired with the options that make ImageMagick do the same kind of
    // work: "+dither" turns its dithering off. The label names both the trace and the PPM file.
    const struct {
        TQuantize how;
        const char* imageMagickOptions;
        const char* label;
    } ways[] = {{kQuantizeNearest, "+dither", "undithered"}, {kQuantizeDiffuse, "", "dithered"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.label);
        // The conversion works in place, so each way needs a freshly loaded picture.
        Picture ours = Load(name);
        ASSERT_TRUE(ConvertPCXQuantized(ours.get(), way.how));
        ExpectEightBitsInOnePlane(ours.get());
        EXPECT_EQ(ours->pal.count, 256);
        // Every entry must already be a value that Shown() leaves alone: 251 passes, while 252
        // would come back as 251. The extra parentheses keep the macro from taking the commas
        // inside the braces as its own.
        for (const TColor& c : ours->pal.entries) {
            EXPECT_EQ((Rgb{c.red, c.green, c.blue}),
                      (Rgb{static_cast<byte>(Shown(c.red)), static_cast<byte>(Shown(c.green)),
                           static_cast<byte>(Shown(c.blue))}))
                << "a palette colour the table cannot show";
        }
        std::vector<Rgb> theirs;
        ASSERT_TRUE(ImageMagickReduction(name, way.imageMagickOptions, way.label, &theirs));
        // ShownRms runs both lists with one index, so a result of another size must stop the test
        // here.
        ASSERT_EQ(theirs.size(), original.size());
        const double ourRms = ShownRms(original, ColoursOf(ours.get()));
        const double theirRms = ShownRms(original, theirs);
        std::cout << name << ", " << way.label << ": RMS " << ourRms << ", ImageMagick " << theirRms
                  << "\n";
        // The bar is relative: a tie passes, and another ImageMagick version may move it. The two
        // figures are printed above even when the test passes.
        EXPECT_LE(ourRms, theirRms);
    }
}

// One row a file; the origin of each is in tests/data/convert/SOURCES.md,
// and what decodes it for the reference in tools/make_convert_data.py.
TEST_F(Convert, EveryKindIsShownAsOtherDecodersShowIt) {
    const struct {
        const char* file;
        const char* kind;
    } rows[] = {
        {"image-rs-cga_bw.pcx", "1 bit: 640 x 200 CGA, colour map ignored"},
        {"python-pillow-pil184.pcx", "1 bit, lines padded to 56 bytes"},
        {"pillow-1bit.pcx", "1 bit, version 2, odd width"},
        {"image-rs-cga_fsd.pcx", "2 bits, four colours in the colour map"},
        {"netpbm-packed2.pcx", "2 bits, odd width, last byte half used"},
        {"image-rs-cga_rgbi.pcx", "2 bits, CGA settings: blue, bright palette 0"},
        {"image-rs-cga_tst1.pcx", "2 bits, CGA settings: cyan, palette 1"},
        {"patched-netpbm-packed2-nocolours.pcx", "2 bits, empty colour map"},
        {"netpbm-packed2-3colours.pcx", "2 bits, three colours: black, red, white, black"},
        {"patched-netpbm-packed2-white-red.pcx", "2 bits, three colours: white, red, black, black"},
        {"netpbm-packed4.pcx", "4 bits"},
        {"netpbm-planes2.pcx", "1 bit in 2 planes"},
        {"netpbm-planes3.pcx", "1 bit in 3 planes"},
        {"netpbm-planes4.pcx", "1 bit in 4 planes (EGA)"},
        {"python-pillow-p_4_planes.pcx", "1 bit in 4 planes, lines padded"},
        {"patched-netpbm-planes4-version3.pcx", "EGA, version 3: standard colours"},
        {"image-rs-24bit.pcx", "24 bits"},
        {"image-rs-marbles.pcx", "24 bits, photograph, lines padded"},
        {"pillow-rgb.pcx", "24 bits, odd width"},
        {"imagemagick-plasma.pcx", "24 bits, many colours"},
        {"imagemagick-rgba.pcx", "8 bits in 4 planes, the fourth ignored"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + ": " + row.kind);
        Reference ref;
        ASSERT_TRUE(ReadReference(row.file, &ref));
        if (ref.pixels.empty()) {
            ExpectGoodReduction(row.file, ref);
            continue;
        }
        Picture pcx = Load(row.file);
        ASSERT_NE(pcx, nullptr);
        ASSERT_TRUE(ConvertPCX(pcx.get()));
        EXPECT_EQ(PCXWidth(pcx.get()), ref.width);
        EXPECT_EQ(PCXHeight(pcx.get()), ref.height);
        ExpectEightBitsInOnePlane(pcx.get());
        ExpectSameColours(ColoursOf(pcx.get()), ref);
    }
}

// A record as it was at one moment. It keeps the address of the pixel buffer as well as a copy of
// its bytes, so that a buffer replaced by an equal one is noticed too.
struct Snapshot {
    TPCXHeader header;
    TPalette pal;
    phbyte pbits;
    Bytes buffer;
};

Snapshot Take(const TPCX* pcx) {
    // A size below 0 is taken as an empty buffer, since the copy below needs an end that does not
    // lie before its start.
    const std::int32_t size = std::max(0, PCXBufferSize(&pcx->header));
    return Snapshot{pcx->header, pcx->pal, pcx->pbits, Bytes(pcx->pbits, pcx->pbits + size)};
}

void ExpectUntouched(const TPCX* pcx, const Snapshot& before) {
    // Raw bytes are compared, so that a change in any header field shows, including those the
    // conversion has no use for.
    EXPECT_EQ(std::memcmp(&pcx->header, &before.header, sizeof(TPCXHeader)), 0);
    EXPECT_EQ(std::memcmp(&pcx->pal, &before.pal, sizeof(TPalette)), 0);
    EXPECT_EQ(pcx->pbits, before.pbits);
    // The length comes from the snapshot, not from the header now in the record, so a wrongly
    // changed header cannot make this read too far.
    EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + before.buffer.size()), before.buffer);
}

TEST_F(Convert, EightBitsInOnePlanePassThroughBitForBit) {
    std::vector<Picture> pictures;
    for (const char* file :
         {"image-rs-256-palette.pcx", "image-rs-gmarbles.pcx", "python-pillow-odd_stride.pcx",
          "pil-grey-257x9.pcx", "netpbm-at-100-50-99x49.pcx"}) {
        pictures.emplace_back(LoadPCX(ReaderDataPath(file).c_str()));
    }
    // No palette after the data (a grey ramp), and a header whose version,
    // colour map and line length other kinds would look at.
    Bytes pixels{0, 1, 2, 3, 200, 201, 202, 203};
    pictures.emplace_back(Decode(Concat({Header(3, 2, 4), Encode(pixels)})));
    Bytes odd = Concat({Header(3, 2, 4), Encode(pixels), Palette()});
    odd[1] = 3;
    std::memset(&odd[16], 0, 48);
    pictures.emplace_back(Decode(odd));
    for (const Picture& pcx : pictures) {
        ASSERT_NE(pcx, nullptr);
        const Snapshot before = Take(pcx.get());
        platform::FailAllocation(-1);
        EXPECT_TRUE(ConvertPCX(pcx.get()));
        EXPECT_TRUE(ConvertPCXQuantized(pcx.get(), kQuantizeDiffuse));
        EXPECT_EQ(platform::AllocationsMade(), 0);
        ExpectUntouched(pcx.get(), before);
    }
}

// Every allocation the conversion makes, made to fail in turn: the record
// stays as loaded and nothing is kept.
TEST_F(Convert, ShortMemoryKeepsTheRecordAsLoaded) {
    // The 24-bit photograph appears once for each way of reducing, so that the allocations of both
    // are tried.
    const struct {
        const char* file;
        TQuantize how;
    } rows[] = {
        {"image-rs-cga_bw.pcx", kQuantizeNearest},  {"image-rs-cga_rgbi.pcx", kQuantizeNearest},
        {"netpbm-packed4.pcx", kQuantizeNearest},   {"netpbm-planes4.pcx", kQuantizeNearest},
        {"image-rs-marbles.pcx", kQuantizeNearest}, {"image-rs-marbles.pcx", kQuantizeDiffuse},
        {"imagemagick-rgba.pcx", kQuantizeDiffuse},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        int failures = 0;
        // n is the number, from 0, of the allocation that fails. The loop ends with the first
        // conversion that succeeds, when n lies past the last allocation: with three of them, 0, 1
        // and 2 fail and 3 converts.
        for (int n = 0;; ++n) {
            Picture pcx = Load(row.file);
            ASSERT_NE(pcx, nullptr);
            const Snapshot before = Take(pcx.get());
            // Counted after loading, so that the picture's own blocks are in the figure and
            // anything above it later was left behind by the conversion.
            const int blocks = platform::BlocksInUse();
            platform::FailAllocation(n);
            const bool converted = ConvertPCXQuantized(pcx.get(), row.how);
            // Read before FailAllocation is called again, so that the number belongs to this
            // conversion.
            const int made = platform::AllocationsMade();
            // Failing is switched off before the next round, whose Load must not be the one to run
            // out of memory.
            platform::FailAllocation(-1);
            if (converted) {
                // On success with n allocations made, none of them was number n. A larger count
                // would mean that one failed and the conversion said nothing of it.
                EXPECT_EQ(n, made) << "converted although allocation " << n << " failed";
                break;
            }
            ++failures;
            ExpectUntouched(pcx.get(), before);
            EXPECT_EQ(platform::BlocksInUse(), blocks);
            // Stops the otherwise endless loop if the conversion never succeeds.
            ASSERT_LT(n, 20);
        }
        // Without a single failure the row would have tested nothing, because the conversion would
        // not have asked for memory at all.
        EXPECT_GT(failures, 0);
    }
}

// Two separate records of the same file must come out with the same indices and the same palette.
// A result that depended on addresses, on uninitialised memory or on something kept from the first
// run could differ here.
TEST_F(Convert, SameResultEveryTime) {
    for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
        Picture a = Load("imagemagick-plasma.pcx");
        Picture b = Load("imagemagick-plasma.pcx");
        ASSERT_TRUE(ConvertPCXQuantized(a.get(), how));
        ASSERT_TRUE(ConvertPCXQuantized(b.get(), how));
        EXPECT_EQ(Take(a.get()).buffer, Take(b.get()).buffer);
        EXPECT_EQ(std::memcmp(&a->pal, &b->pal, sizeof(TPalette)), 0);
    }
}

// The 8-bit value for a 6-bit level from 0 to 63, rounded as in Shown(): level 32 gives 130 and
// level 63 gives 255. Shown() returns these values unchanged, so a colour made of them loses
// nothing in the table.
byte Level(int level) {
    return static_cast<byte>((level * 255 + 31) / 63);
}

// A 24-bit picture of 256 colours the table can show is kept exactly.
TEST_F(Convert, FewColoursAreKeptExactly) {
    const int width = 32;
    const int height = 8;
    Bytes planes;
    std::vector<Rgb> expected;
    for (int y = 0; y < height; ++y) {
        Bytes line[3];
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // Red holds the low six bits of i and green the top two, so no two of the 256 colours
            // are alike. For i = 200 the levels are 8, 63 and 40, which gives (32, 255, 162).
            const Rgb c{Level(i & 63), Level((i >> 6) * 21), Level((i * 5) & 63)};
            expected.push_back(c);
            line[0].push_back(c.r);
            line[1].push_back(c.g);
            line[2].push_back(c.b);
        }
        // The file wants each row as a whole line of red, then green, then blue, so the three are
        // joined row by row and not at the end.
        for (const Bytes& l : line) {
            planes.insert(planes.end(), l.begin(), l.end());
        }
    }
    HeaderFields f;
    // The header stores the last column and row, not the size, hence one less.
    f.xMax = width - 1;
    f.yMax = height - 1;
    f.bytesPerLine = width;
    f.planes = 3;
    for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
        Picture pcx(Decode(Concat({Header(f), Encode(planes)})));
        ASSERT_NE(pcx, nullptr);
        ASSERT_TRUE(ConvertPCXQuantized(pcx.get(), how));
        // Exact colours are expected from error diffusion too: where every pixel finds its own
        // colour there is no error to pass on.
        EXPECT_EQ(ColoursOf(pcx.get()), expected);
    }
}

TEST_F(Convert, ColoursChosenFromTheHeader) {
    const Rgb black{0, 0, 0}, blue{0, 0, 0xAA}, cyan{0, 0xAA, 0xAA}, magenta{0xAA, 0, 0xAA},
        grey{0xAA, 0xAA, 0xAA}, green{0, 0xAA, 0}, red{0xAA, 0, 0}, brown{0xAA, 0x55, 0},
        lightGreen{0x55, 0xFF, 0x55}, lightRed{0xFF, 0x55, 0x55}, yellow{0xFF, 0xFF, 0x55},
        lightCyan{0x55, 0xFF, 0xFF}, lightMagenta{0xFF, 0x55, 0xFF}, white{0xFF, 0xFF, 0xFF},
        darkGrey{0x55, 0x55, 0x55}, lightBlue{0x55, 0x55, 0xFF};
    // CGA settings as PC Paintbrush writes them: bytes 0 to 11, then what
    // its buffer held (its files' own path) in entries 4 to 15.
    auto settings = [](Bytes first) {
        first.resize(12, 0);
        const std::string path = "C:\\GRAPHICS\\PBRUSH\\CGA.PCX";
        first.insert(first.end(), path.begin(), path.end());
        return first;
    };
    const struct {
        const char* name;
        byte bits, planes, version;
        Bytes colourMap; // the first bytes; the rest are 0
        std::vector<Rgb> colours;
    } cases[] = {
        {"1 bit ignores the colour map", 1, 1, 5, {9, 9, 9, 8, 8, 8}, {black, white}},
        {"2 bits, four colours stored",
         2,
         1,
         5,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
        {"2 bits, blue, palette 0, dim",
         2,
         1,
         5,
         settings({0x10, 0, 0, 0x00}),
         {blue, green, red, brown}},
        {"2 bits, blue, palette 0, bright",
         2,
         1,
         5,
         settings({0x13, 0x13, 0x13, 0xA4, 0xFF, 0x67}),
         {blue, lightGreen, lightRed, yellow}},
        {"2 bits, grey, palette 1, dim",
         2,
         1,
         5,
         settings({0x80, 0, 0, 0x40}),
         {darkGrey, cyan, magenta, grey}},
        {"2 bits, light blue, palette 1, bright",
         2,
         1,
         5,
         settings({0x9F, 0, 0, 0x60}),
         {lightBlue, lightCyan, lightMagenta, white}},
        // Fewer than four colours, one of them repeated, the other entries
        // empty: the picture's own colours, whatever the bytes would say
        // as settings.
        {"2 bits, three colours, white first",
         2,
         1,
         5,
         {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0},
         {white, {255, 0, 0}, black, black}},
        {"2 bits, settings bytes with nothing after them",
         2,
         1,
         5,
         {0x13, 0x13, 0x13, 0xA4, 0xFF, 0x67},
         {{19, 19, 19}, {164, 255, 103}, black, black}},
        {"2 bits, no settings", 2, 1, 5, {}, {black, lightCyan, lightMagenta, white}},
        {"2 bits, version 3",
         2,
         1,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {black, lightCyan, lightMagenta, white}},
        {"2 planes, colour map",
         1,
         2,
         5,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
        {"2 planes, version 3", 1, 2, 3, {1, 2, 3}, {black, blue, green, cyan}},
        {"3 planes, empty colour map",
         1,
         3,
         5,
         {},
         {black, blue, green, cyan, red, magenta, brown, grey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = 1 << (c.bits * c.planes);
        HeaderFields f;
        f.xMax = static_cast<std::int16_t>(count - 1);
        f.bytesPerLine = static_cast<std::int16_t>((count * c.bits + 7) / 8);
        f.planes = c.planes;
        f.bitsPerPixel = c.bits;
        // One pixel of every colour, packed or spread over the planes.
        Bytes line(static_cast<std::size_t>(f.bytesPerLine) * c.planes, 0);
        for (int x = 0; x < count; ++x) {
            for (int p = 0; p < c.planes; ++p) {
                const int value = c.planes == 1 ? x : (x >> p) & 1;
                const int bit = x * c.bits;
                line[p * f.bytesPerLine + bit / 8] |=
                    static_cast<byte>(value << (8 - c.bits - bit % 8));
            }
        }
        Bytes file = Concat({Header(f), Encode(line)});
        file[1] = c.version;
        std::copy(c.colourMap.begin(), c.colourMap.end(), file.begin() + 16);
        Picture pcx(Decode(file));
        ASSERT_NE(pcx, nullptr);
        ASSERT_TRUE(ConvertPCX(pcx.get()));
        EXPECT_EQ(pcx->pal.count, count);
        EXPECT_EQ(ColoursOf(pcx.get()), c.colours);
    }
}

// A record of the header's buffer size holding `data`, made as a program
// of its own would make one, without the reader's checks.
TPCX* RecordOf(const HeaderFields& f, const Bytes& data) {
    const Bytes header = Header(f);
    auto* pcx = static_cast<TPCX*>(pc::farmalloc(sizeof(TPCX)));
    std::memcpy(&pcx->header, header.data(), sizeof pcx->header);
    const std::int32_t size = PCXBufferSize(&pcx->header);
    pcx->pbits = static_cast<phbyte>(pc::farmalloc(size));
    if (pcx->pbits == nullptr || static_cast<std::size_t>(size) != data.size()) {
        ADD_FAILURE() << "a record of " << size << " bytes for " << data.size();
        FreePCX(pcx);
        return nullptr;
    }
    std::memcpy(pcx->pbits, data.data(), data.size());
    SetGreyRamp(&pcx->pal);
    return pcx;
}

// Headers that do not describe a picture of a known kind, or whose sizes
// do not fit the buffer the reader made for them.
TEST_F(Convert, HeadersItCannotUseKeepTheRecord) {
    auto fields = [](byte bits, byte planes, std::int16_t xMax, std::int16_t bpl) {
        HeaderFields f;
        f.bitsPerPixel = bits;
        f.planes = planes;
        f.xMax = xMax;
        f.yMax = 1;
        f.bytesPerLine = bpl;
        return f;
    };
    const struct {
        const char* name;
        HeaderFields f;
    } cases[] = {
        {"no bits", fields(0, 1, 7, 8)},
        {"3 bits", fields(3, 1, 7, 4)},
        {"16 bits", fields(16, 1, 7, 16)},
        {"1 bit in 5 planes", fields(1, 5, 7, 2)},
        {"2 bits in 4 planes", fields(2, 4, 7, 2)},
        {"8 bits in 2 planes", fields(8, 2, 7, 8)},
        {"width below 1", fields(1, 1, -5, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture pcx(Decode(Concat({Header(c.f), Bytes(64, 0x5A)})));
        ASSERT_NE(pcx, nullptr);
        const Snapshot before = Take(pcx.get());
        EXPECT_FALSE(ConvertPCX(pcx.get()));
        ExpectUntouched(pcx.get(), before);
    }
    // Negative BytesPerLine and height give a positive size (the reader
    // refuses such a line; a record made otherwise is not converted).
    HeaderFields f = fields(1, 1, 7, -2);
    f.yMin = 0;
    f.yMax = -3;
    EXPECT_EQ(Picture(Decode(Concat({Header(f), Bytes(64, 0x5A)}))), nullptr);
    Picture pcx(RecordOf(f, Bytes(4, 0x5A)));
    ASSERT_NE(pcx, nullptr);
    const Snapshot before = Take(pcx.get());
    EXPECT_FALSE(ConvertPCX(pcx.get()));
    ExpectUntouched(pcx.get(), before);
}

// Lines shorter than the width, in a record the reader did not make (it
// refuses such a header): the pixels they do not store come out as colour
// 0 (black for 24-bit pictures), and nothing outside the buffer is read
// (the sanitizer build sees to that).
TEST_F(Convert, ShortLinesReadNothingBeyondThem) {
    const struct {
        const char* name;
        byte bits, planes;
        std::int16_t width, bpl;
        Bytes data;
        Bytes indices; // expected, a row
    } cases[] = {
        {"1 bit", 1, 1, 12, 1, {0xA5}, {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
        {"2 bits", 2, 1, 6, 1, {0x1B}, {0, 1, 2, 3, 0, 0}},
        {"4 bits", 4, 1, 4, 1, {0x9F}, {9, 15, 0, 0}},
        {"4 planes", 1, 4, 10, 1, {0x80, 0x80, 0x00, 0xFF}, {11, 8, 8, 8, 8, 8, 8, 8, 0, 0}},
        {"32767 wide", 1, 1, 32767, 1, {0xFF}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFields f;
        f.bitsPerPixel = c.bits;
        f.planes = c.planes;
        f.xMax = static_cast<std::int16_t>(c.width - 1);
        f.bytesPerLine = c.bpl;
        EXPECT_EQ(Picture(Decode(Concat({Header(f), Encode(c.data)}))), nullptr);
        Picture pcx(RecordOf(f, c.data));
        ASSERT_NE(pcx, nullptr);
        ASSERT_TRUE(ConvertPCX(pcx.get()));
        ExpectEightBitsInOnePlane(pcx.get());
        if (!c.indices.empty()) {
            EXPECT_EQ(Bytes(pcx->pbits, pcx->pbits + c.width), c.indices);
        }
    }
    // 24 bits: 4 pixels wide, 2 bytes stored a plane.
    HeaderFields f;
    f.xMax = 3;
    f.bytesPerLine = 2;
    f.planes = 3;
    for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
        Picture pcx(RecordOf(f, Bytes{255, 252, 0, 128, 40, 40}));
        ASSERT_NE(pcx, nullptr);
        ASSERT_TRUE(ConvertPCXQuantized(pcx.get(), how));
        // Each colour at the 6-bit level nearest it, as the table shows it:
        // 252 -> 62 -> 251, 128 -> 32 -> 130, 40 -> 10 -> 40.
        const std::vector<Rgb> expected{{255, 0, 40}, {251, 130, 40}, {0, 0, 0}, {0, 0, 0}};
        EXPECT_EQ(ColoursOf(pcx.get()), expected);
    }
}

// 24-bit pictures in one plane, each pixel blue, green, red: converted as
// their three-plane twins are, by either way of reducing the colours.
TEST_F(Convert, TwentyFourBitsInOnePlaneAsTheirThreePlaneTwins) {
    for (const char* file : {"pillow-rgb.pcx", "image-rs-marbles.pcx", "imagemagick-plasma.pcx"}) {
        SCOPED_TRACE(file);
        const Bytes planar = ReadFile(DataPath(file));
        const Bytes twin = OnePlaneTwin(planar);
        ASSERT_FALSE(twin.empty());
        for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
            Picture a(Decode(planar));
            Picture b(Decode(twin));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(ConvertPCXQuantized(a.get(), how));
            ASSERT_TRUE(ConvertPCXQuantized(b.get(), how));
            ExpectEightBitsInOnePlane(b.get());
            const std::size_t n = static_cast<std::size_t>(PCXWidth(a.get())) * PCXHeight(a.get());
            EXPECT_TRUE(Bytes(a->pbits, a->pbits + n) == Bytes(b->pbits, b->pbits + n));
            EXPECT_EQ(std::memcmp(&a->pal, &b->pal, sizeof a->pal), 0);
        }
    }
}

// Files damaged on purpose: the reader may refuse them; what it gives is
// converted or kept, and never read out of bounds.
TEST_F(Convert, MalformedFiles) {
    for (const char* file : {"python-pillow-ossfuzz-4836216264589312.pcx",
                             "python-pillow-pcx_overrun.pcx", "python-pillow-pcx_overrun2.pcx"}) {
        SCOPED_TRACE(file);
        Picture pcx(LoadPCX(ReaderDataPath(file).c_str()));
        // A refusal by the reader is a good outcome here, so the file is passed over without a
        // failure.
        if (pcx == nullptr) {
            continue;
        }
        for (TQuantize how : {kQuantizeNearest, kQuantizeDiffuse}) {
            // Taken anew for each way, because both work on the same record: if the first
            // converted it, the second starts from the converted one.
            const Snapshot before = Take(pcx.get());
            if (ConvertPCXQuantized(pcx.get(), how)) {
                ExpectEightBitsInOnePlane(pcx.get());
            } else {
                ExpectUntouched(pcx.get(), before);
            }
        }
    }
}

// Based on EmulatedPc and not on HeapChecked, since the whole program runs here and needs a
// keyboard and a display.
class ConvertInTheViewer : public EmulatedPc {};

// The viewer converts before it shows: a CGA picture appears in its colours.
TEST_F(ConvertInTheViewer, ShowsTheConvertedPicture) {
    Reference ref;
    ASSERT_TRUE(ReadReference("image-rs-cga_rgbi.pcx", &ref));
    // The Esc key is supplied before the viewer starts, so that it has a key to leave by and
    // VisteloMain returns.
    PowerOn({platform::kEscKey});
    // Kept in a variable because argv holds only a pointer into it, which must stay valid while
    // the viewer runs.
    const std::string path = DataPath("image-rs-cga_rgbi.pcx");
    const char* argv[] = {"vistelo", path.c_str()};
    EXPECT_EQ(VisteloMain(2, argv), 0);

    // Some screen shows the picture at full brightness; the bottom text row
    // carries the window offset and is left out.
    bool found = false;
    // One matching screen is enough, since others may show the picture at another brightness or
    // not at all. The loops below stop at the first pixel that differs.
    for (const platform::ShownScreen& s : display->shown()) {
        bool same = true;
        for (int y = 0; y < 192 && same; ++y) {
            for (int x = 0; x < 320 && same; ++x) {
                // The same index is used for the reference and the screen, which holds for a
                // picture 320 pixels wide shown from its top left corner.
                const Rgb& c = ref.pixels[y * 320 + x];
                // The colours can be compared without Shown(), because the CGA components survive
                // the 6-bit table: 0x55 >> 2 is 21, and (21 * 255 + 31) / 63 is 85, which is 0x55
                // again.
                same = s.screen.rgb[y * 320 + x] ==
                       (std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b);
            }
        }
        found = found || same;
    }
    EXPECT_TRUE(found) << "no screen showed the picture in its colours";
}

} // namespace
