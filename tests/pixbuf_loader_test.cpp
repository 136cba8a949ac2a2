// The gdk-pixbuf module through gdk-pixbuf itself, with a loaders.cache
// that holds it (GDK_PIXBUF_MODULE_FILE, set by CTest): every way a
// program loads a picture gives the same pixels or an error in
// gdk-pixbuf's domain, whatever the bytes, and the loader tells the
// program its size, the pixbuf and the rows as they come.
#include "costly_dcx.h"
#include "failure_cases.h"
#include "hostile_cases.h"
#include "one_plane_twin.h"
#include "plain_and_unmarked.h"
#include "tiny_files.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_pcx;

namespace {

// What a load gave: the pixels row by row (no padding), or the error.
struct Loaded {
    bool picture = false;
    int width = 0;
    int height = 0;
    Bytes rgb;
    GQuark domain = 0;
    int code = 0;
    std::string message;
};

Loaded FromPixbuf(GdkPixbuf* pixbuf, GError* error) {
    Loaded r;
    if (pixbuf == nullptr) {
        EXPECT_NE(error, nullptr) << "no picture and no error";
        if (error != nullptr) {
            r.domain = error->domain;
            r.code = error->code;
            r.message = error->message;
            g_error_free(error);
        }
        return r;
    }
    EXPECT_EQ(error, nullptr);
    g_clear_error(&error);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
    r.picture = true;
    r.width = gdk_pixbuf_get_width(pixbuf);
    r.height = gdk_pixbuf_get_height(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < r.height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        r.rgb.insert(r.rgb.end(), row, row + 3 * r.width);
    }
    return r;
}

// gdk_pixbuf_new_from_file: the module's FILE* way.
Loaded FromFile(const Bytes& file) {
    const std::string path = WriteTemp("picture.pcx", file);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    Loaded r = FromPixbuf(pixbuf, error);
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    std::remove(path.c_str());
    return r;
}

// What a GdkPixbufLoader told on the way.
struct Signals {
    int sizePrepared = 0;
    int prepared = 0;
    int rowsUpdated = 0;        // rows told updated, in all
    int updatesBeforeEnd = 0;   // area-updated before the last piece was written
    bool sizeBeforeEnd = false; // size-prepared before the last piece was written
    bool inOrder = true;        // each update starts where the last one ended
    int nextRow = 0;
    bool writing = true;
    std::optional<std::pair<int, int>> size; // set_size from size-prepared
};

void OnSizePrepared(GdkPixbufLoader* loader, int, int, gpointer data) {
    auto* s = static_cast<Signals*>(data);
    ++s->sizePrepared;
    s->sizeBeforeEnd = s->sizeBeforeEnd || s->writing;
    if (s->size) {
        gdk_pixbuf_loader_set_size(loader, s->size->first, s->size->second);
    }
}

void OnPrepared(GdkPixbufLoader*, gpointer data) {
    ++static_cast<Signals*>(data)->prepared;
}

void OnUpdated(GdkPixbufLoader*, int x, int y, int, int height, gpointer data) {
    auto* s = static_cast<Signals*>(data);
    s->inOrder = s->inOrder && x == 0 && y == s->nextRow;
    s->nextRow = y + height;
    s->rowsUpdated += height;
    s->updatesBeforeEnd += s->writing ? 1 : 0;
}

// A GdkPixbufLoader for the "pcx" type, fed `piece` bytes at a time.
Loaded FromLoader(const Bytes& file, std::size_t piece, Signals* s = nullptr) {
    Signals own;
    s = s != nullptr ? s : &own;
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcx", &error);
    EXPECT_NE(loader, nullptr) << (error ? error->message : "");
    if (loader == nullptr) {
        g_clear_error(&error);
        return {};
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), s);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(OnPrepared), s);
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnUpdated), s);
    bool written = true;
    for (std::size_t at = 0; at < file.size() && written; at += piece) {
        s->writing = at + piece < file.size();
        written = gdk_pixbuf_loader_write(loader, file.data() + at,
                                          std::min(piece, file.size() - at), &error);
    }
    s->writing = false;
    // After a failed write the loader is closed already.
    const bool closed = written ? gdk_pixbuf_loader_close(loader, &error) : false;
    GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        g_object_ref(pixbuf);
    }
    Loaded r = FromPixbuf(pixbuf, error);
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    g_object_unref(loader);
    return r;
}

void ExpectSame(const Loaded& a, const Loaded& b) {
    EXPECT_EQ(a.picture, b.picture) << a.message << " / " << b.message;
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.rgb == b.rgb) << "the pixels differ";
    if (!a.picture && !b.picture) {
        EXPECT_EQ(a.code, b.code);
    }
}

// How each of the reader's reasons begins.
const char* const kReasonsPt[] = {"arquivo não encontrado",
                                  "o cabeçalho está incompleto: ",
                                  "não é um arquivo PCX: ",
                                  "o tamanho da imagem não é positivo: ",
                                  "os dados da imagem terminam na linha ",
                                  "nenhuma página do arquivo DCX pode ser lida",
                                  " por linha do cabeçalho não comporta"};

// `ours`: the module's text (an empty file is refused by gdk-pixbuf itself).
void ExpectPictureOrError(const Loaded& r, bool ours = true) {
    if (!r.picture) {
        EXPECT_EQ(r.domain, GDK_PIXBUF_ERROR);
        EXPECT_TRUE(r.code == GDK_PIXBUF_ERROR_CORRUPT_IMAGE ||
                    r.code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)
            << r.code << " " << r.message;
        // gdk-pixbuf puts the file's name before the module's text: the
        // reader's reason for a file that is no picture, the read error
        // for memory that cannot be had.
        const std::string text = "Erro na leitura do arquivo.";
        if (ours && r.code == GDK_PIXBUF_ERROR_CORRUPT_IMAGE) {
            const bool reason =
                std::any_of(std::begin(kReasonsPt), std::end(kReasonsPt), [&](const char* start) {
                    return r.message.find(start) != std::string::npos;
                });
            EXPECT_TRUE(reason) << r.message;
        } else {
            EXPECT_TRUE(!ours || r.message.ends_with(text)) << r.message;
        }
    }
}

// The thumbnailer's reading of a hostile file: a picture when the reader
// loads it and its lines fill the buffer exactly.
std::pair<int, int> ExpectedSize(const HostileFile& c) {
    if (!c.expected.loads || c.expected.width <= 0 || c.expected.height <= 0) {
        return {0, 0};
    }
    const auto bytesPerLine = static_cast<std::int16_t>(c.file[66] | (c.file[67] << 8));
    const std::int64_t lines = std::int64_t{bytesPerLine} * c.file[65] * c.expected.height;
    if (bytesPerLine <= 0 || lines != c.expected.bufferSize) {
        return {0, 0};
    }
    return {c.expected.width, c.expected.height};
}

// Pixels of `n` bytes with runs, literals and bytes of both top bits set.
Bytes Varied(std::size_t n) {
    Bytes pixels(n);
    for (std::size_t i = 0; i < n; ++i) {
        pixels[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0xD0 : (i / 5) * 37);
    }
    return pixels;
}

// A good file of each kind the module reads, its lines not all full.
struct Kind {
    const char* name;
    Bytes file;
};

std::vector<Kind> GoodFiles() {
    auto header = [](int width, int height, int bytesPerLine, int planes, int bits) {
        HeaderFields f =
            Fields(0, 0, static_cast<std::int16_t>(width - 1),
                   static_cast<std::int16_t>(height - 1), static_cast<std::int16_t>(bytesPerLine),
                   static_cast<std::uint8_t>(planes), static_cast<std::uint8_t>(bits));
        Bytes h = Header(f);
        for (int i = 0; i < 48; ++i) {
            h[16 + i] = static_cast<std::uint8_t>(i * 5);
        }
        return h;
    };
    return {
        {"256 colours", Concat({header(40, 9, 40, 1, 8), Encode(Varied(40 * 9)), Palette()})},
        {"256 colours, lines longer than the width, 100 colours",
         Concat({header(40, 9, 46, 1, 8), Encode(Varied(46 * 9)), Palette(100)})},
        {"24-bit", Concat({header(21, 7, 22, 3, 8), Encode(Varied(22 * 3 * 7))})},
        {"16 colours packed", Concat({header(19, 6, 10, 1, 4), Encode(Varied(10 * 6))})},
        {"EGA planes", Concat({header(19, 6, 4, 4, 1), Encode(Varied(4 * 4 * 6))})},
        {"CGA", Concat({header(13, 5, 4, 1, 2), Encode(Varied(4 * 5))})},
        {"black and white", Concat({header(30, 4, 4, 1, 1), Encode(Varied(4 * 4))})},
    };
}

// Pictures larger than the reader's block of 64 KiB, which it reads in
// steps over pieces of any size.
std::vector<Kind> LargeFiles() {
    HeaderFields f = Fields(0, 0, 299, 199, 300, 3);
    std::vector<Kind> kinds{{"24-bit, 300 x 200", Concat({Header(f), Varied(300 * 3 * 200)})}};
    f = Fields(0, 0, 1999, 299, 1000, 1, 4);
    kinds.push_back({"16 colours, 2000 x 300", Concat({Header(f), Varied(1000 * 300)})});
    f = Fields(0, 0, 599, 299, 600, 1);
    kinds.push_back({"256 colours, 600 x 300", Concat({Header(f), Varied(600 * 300), Palette()})});
    return kinds;
}

TEST(PixbufLoader, EveryHostileFileGivesItsPictureOrAnError) {
    for (const HostileFile& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        const Loaded whole = FromFile(c.file);
        ExpectPictureOrError(whole);
        const auto [width, height] = ExpectedSize(c);
        EXPECT_EQ(whole.picture, width > 0);
        if (whole.picture) {
            EXPECT_EQ(whole.width, width);
            EXPECT_EQ(whole.height, height);
        }
        for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(piece);
            const Loaded pushed = FromLoader(c.file, piece);
            ExpectPictureOrError(pushed);
            ExpectSame(whole, pushed);
        }
    }
}

TEST(PixbufLoader, PiecesOfAnySizeGiveTheWholeFilesPixels) {
    std::vector<Kind> kinds = GoodFiles();
    for (Kind& k : LargeFiles()) {
        kinds.push_back(std::move(k));
    }
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const Loaded whole = FromFile(k.file);
        ASSERT_TRUE(whole.picture) << whole.message;
        // Small pieces are gathered before the reader takes them; the
        // larger go to it as they are.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{129},
                                  std::size_t{4096}, std::size_t{16383}, std::size_t{16384},
                                  std::size_t{16385}, std::size_t{70001}, k.file.size()}) {
            SCOPED_TRACE(piece);
            ExpectSame(whole, FromLoader(k.file, piece));
        }
    }
}

// Data without runs and palettes without their marker, from a file, in
// pieces of 1 byte and of 4 KiB, and shrunk: the pixels of the same
// picture written the usual way; cut short, the same error.
TEST(PixbufLoader, PlainDataAndUnmarkedPalettes) {
    for (const SameAsUsual& c : PlainAndUnmarkedCases()) {
        SCOPED_TRACE(c.name);
        const Loaded usual = FromFile(c.usual);
        ExpectPictureOrError(usual);
        ExpectSame(FromFile(c.file), usual);
        for (std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
            SCOPED_TRACE(piece);
            ExpectSame(FromLoader(c.file, piece), usual);
            Signals asked;
            asked.size = std::make_pair(10, 3);
            Signals askedUsual = asked;
            ExpectSame(FromLoader(c.file, piece, &asked), FromLoader(c.usual, piece, &askedUsual));
        }
    }
}

TEST(PixbufLoader, EveryPrefixOfAGoodFileGivesAPictureOrAnError) {
    for (const Kind& k : GoodFiles()) {
        SCOPED_TRACE(k.name);
        const Loaded full = FromFile(k.file);
        for (std::size_t length = 0; length < k.file.size(); length += length < 160 ? 1 : 3) {
            SCOPED_TRACE(length);
            const Bytes prefix(k.file.begin(), k.file.begin() + static_cast<long>(length));
            const Loaded whole = FromFile(prefix);
            ExpectPictureOrError(whole, length > 0);
            // Only the colours after the image data may be missing.
            if (whole.picture) {
                EXPECT_EQ(whole.width, full.width);
                EXPECT_EQ(whole.height, full.height);
                EXPECT_EQ(k.file[3], 8);
            }
            ExpectSame(whole, FromLoader(prefix, 5));
        }
    }
}

TEST(PixbufLoader, TellsTheSizeThePixbufAndTheRowsInOrder) {
    // The reader takes the file in blocks of 64 KiB: the larger pictures
    // show in steps while they come.
    std::vector<Kind> kinds = GoodFiles();
    for (Kind& k : LargeFiles()) {
        kinds.push_back(std::move(k));
    }
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Signals s;
        const Loaded r = FromLoader(k.file, 3, &s);
        ASSERT_TRUE(r.picture);
        EXPECT_EQ(s.sizePrepared, 1);
        EXPECT_EQ(s.prepared, 1);
        EXPECT_TRUE(s.inOrder);
        EXPECT_EQ(s.rowsUpdated, r.height);
        // Rows show while the file comes, but for a picture whose colours
        // come after its image data.
        if (k.file.size() > 200 * 1024) {
            EXPECT_EQ(s.updatesBeforeEnd > 0, k.file[3] != 8 || k.file[65] != 1);
        }
    }
}

// 24-bit pictures in one plane, each pixel blue, green, red: the pixels of
// their three-plane twins, from a file, in pieces and shrunk.
TEST(PixbufLoader, TwentyFourBitsInOnePlaneGiveTheirTwinsPixels) {
    for (const Kind& k : {GoodFiles()[2], LargeFiles()[0]}) {
        SCOPED_TRACE(k.name);
        const Bytes twin = OnePlaneTwin(k.file);
        ASSERT_FALSE(twin.empty());
        const Loaded planar = FromFile(k.file);
        ASSERT_TRUE(planar.picture) << planar.message;
        ExpectSame(planar, FromFile(twin));
        for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(piece);
            ExpectSame(planar, FromLoader(twin, piece));
            Signals asked;
            asked.size = std::make_pair(10, 3);
            Signals askedPlanar = asked;
            ExpectSame(FromLoader(k.file, piece, &askedPlanar), FromLoader(twin, piece, &asked));
        }
    }
}

// Tiny files with huge headers: refused for their lines, with the reason,
// or a pixbuf of no more pixels than their data holds, from a file and in
// pieces.
TEST(PixbufLoader, TinyFilesGiveNoMorePixelsThanTheyHold) {
    for (const TinyFile& t : TinyFiles()) {
        SCOPED_TRACE(t.name);
        for (const Loaded& r : {FromFile(t.file), FromLoader(t.file, 4096)}) {
            EXPECT_EQ(r.picture, t.shown) << r.message;
            if (!r.picture) {
                EXPECT_NE(r.message.find(" por linha do cabeçalho não comporta"), std::string::npos)
                    << r.message;
                continue;
            }
            EXPECT_LE(std::int64_t{r.width} * r.height, 8 * MostDataBytes(t.file.size()));
        }
    }
}

TEST(PixbufLoader, AskedSizeIsReadShrunkOrScaledAfter) {
    const Bytes file = GoodFiles()[2].file; // 21 x 7, 24-bit
    const Loaded whole = FromFile(file);
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{21, 7}, Case{1, 1}, Case{10, 3}, Case{21, 2}, Case{5, 7},
                         Case{42, 14}, Case{30, 5}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Signals s;
        s.size = std::make_pair(c.width, c.height);
        const Loaded r = FromLoader(file, 4, &s);
        ASSERT_TRUE(r.picture) << r.message;
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        if (c.width == 1 && c.height == 1) {
            // The mean of every pixel.
            for (int k = 0; k < 3; ++k) {
                std::uint64_t sum = 0;
                for (std::size_t i = static_cast<std::size_t>(k); i < whole.rgb.size(); i += 3) {
                    sum += whole.rgb[i];
                }
                const double mean = static_cast<double>(sum) / (21.0 * 7.0);
                EXPECT_NEAR(r.rgb[static_cast<std::size_t>(k)], mean, 0.5 + 1e-9);
            }
        }
    }
}

TEST(PixbufLoader, SizeAloneStopsTheReading) {
    const Kind k = GoodFiles()[0];
    const std::string path = WriteTemp("info.pcx", k.file);
    int width = 0;
    int height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "pcx");
    g_free(name);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 9);
    std::remove(path.c_str());
}

TEST(PixbufLoader, FormatIsRegisteredForPcxFiles) {
    GdkPixbufFormat* pcx = nullptr;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f != nullptr; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::strcmp(name, "pcx") == 0) {
            pcx = format;
        }
        g_free(name);
    }
    g_slist_free(formats);
    ASSERT_NE(pcx, nullptr);
    gchar** mime = gdk_pixbuf_format_get_mime_types(pcx);
    ASSERT_NE(mime, nullptr);
    EXPECT_STREQ(mime[0], "image/vnd.zbrush.pcx");
    EXPECT_STREQ(mime[1], "image/x-pcx");
    g_strfreev(mime);
    gchar** extensions = gdk_pixbuf_format_get_extensions(pcx);
    EXPECT_STREQ(extensions[0], "pcx");
    g_strfreev(extensions);
    EXPECT_FALSE(gdk_pixbuf_format_is_writable(pcx));
    // Told by its first bytes, whatever its name.
    const Bytes file = GoodFiles()[3].file;
    const std::string path = WriteTemp("no-extension", file);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    EXPECT_NE(pixbuf, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    std::remove(path.c_str());
}

TEST(PixbufLoader, LoaderClosedHalfWayGivesTheCorruptError) {
    const Kind k = GoodFiles()[2];
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcx", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, k.file.data(), k.file.size() / 2, nullptr));
    GError* error = nullptr;
    EXPECT_FALSE(gdk_pixbuf_loader_close(loader, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
    g_error_free(error);
    g_object_unref(loader);
}

// A DCX file gives its first page that reads whole, from a FILE* and from
// pieces alike: the pages before it that start past the end are passed over.
TEST(PixbufLoader, DcxFilesGiveTheirFirstPageThatReads) {
    std::vector<Kind> kinds = GoodFiles();
    kinds.push_back(LargeFiles()[2]);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const Loaded own = FromFile(k.file);
        ASSERT_TRUE(own.picture) << own.message;
        const Bytes dcx = Concat({DcxTable({0x7FFFFFFF, 0xFFFFFFF0, 4 + 4 * 4}), k.file});
        ExpectSame(own, FromFile(dcx));
        for (std::size_t piece : {std::size_t{7}, std::size_t{4096}, dcx.size()}) {
            SCOPED_TRACE(piece);
            ExpectSame(own, FromLoader(dcx, piece));
        }
    }
    // The hostile tables: the first page that is a picture, or an error.
    for (const HostileDcxFile& c : HostileDcxFiles()) {
        SCOPED_TRACE(c.name);
        std::pair<int, int> size{0, 0};
        for (std::size_t k = 0; k < c.pages.size() && size.first == 0; ++k) {
            const Bytes::const_iterator entry = c.file.begin() + static_cast<long>(4 + 4 * k);
            const std::uint32_t offset = entry[0] | entry[1] << 8 | entry[2] << 16 |
                                         static_cast<std::uint32_t>(entry[3]) << 24;
            const Outcome& page = c.pages[k];
            if (!page.loads || page.width <= 0 || page.height <= 0) {
                continue;
            }
            const Bytes::const_iterator h = c.file.begin() + offset;
            const auto bytesPerLine = static_cast<std::int16_t>(h[66] | (h[67] << 8));
            if (bytesPerLine > 0 &&
                std::int64_t{bytesPerLine} * h[65] * page.height == page.bufferSize) {
                size = {page.width, page.height};
            }
        }
        const Loaded whole = FromFile(c.file);
        ExpectPictureOrError(whole);
        EXPECT_EQ(whole.picture, size.first > 0);
        if (whole.picture) {
            EXPECT_EQ(std::make_pair(whole.width, whole.height), size);
        }
        for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(piece);
            const Loaded pushed = FromLoader(c.file, piece);
            ExpectPictureOrError(pushed);
            ExpectSame(whole, pushed);
        }
    }
}

// Pages in order (as DCX files are written): the first page is read as it
// comes, its size told once its header is there and its rows as they are
// decoded. Refused, the first page after it that reads whole is shown;
// cut short, none is (no page starts before it).
TEST(PixbufLoader, DcxPagesInOrderAreReadAsTheyCome) {
    const Kind large = LargeFiles()[0]; // 24-bit, 300 x 200
    const Kind small = GoodFiles()[0];
    const Loaded own = FromFile(large.file);
    ASSERT_TRUE(own.picture);
    Bytes refused = small.file;
    refused[66] = 0; // BytesPerLine 0: no picture
    refused[67] = 0;
    const Bytes cut(large.file.begin(), large.file.begin() + 128 + 100);
    struct Case {
        const char* name;
        Bytes file;
        bool sizeEarly;
        const Loaded* want; // null: an error
    };
    const Bytes gap(1000, 0xC1);
    const Case cases[] = {
        {"two pages", Dcx({large.file, small.file}), true, &own},
        {"a gap before the first page",
         Concat({DcxTable({4 + 4 * 3 + 1000,
                           static_cast<std::uint32_t>(4 + 4 * 3 + 1000 + large.file.size())}),
                 gap, large.file, small.file}),
         true, &own},
        {"the first page refused", Dcx({refused, large.file}), false, &own},
        {"the first page cut short at its header",
         Dcx({Bytes(refused.begin(), refused.begin() + 60)}), false, nullptr},
        {"the first page cut short in its data", Dcx({cut}), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded whole = FromFile(c.file);
        EXPECT_EQ(whole.picture, c.want != nullptr);
        for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(piece);
            Signals s;
            const Loaded pushed = FromLoader(c.file, piece, &s);
            ExpectPictureOrError(pushed);
            ExpectSame(whole, pushed);
            if (c.want != nullptr) {
                ExpectSame(*c.want, pushed);
                EXPECT_EQ(s.sizeBeforeEnd, c.sizeEarly);
                EXPECT_EQ(s.updatesBeforeEnd > 0, c.sizeEarly);
            }
        }
    }
}

// A table of pages cut short costs no more than twice its file's size in
// bytes read from a FILE*; handed over in pieces, it is refused alike (the
// module then reads no file: the pieces it keeps are searched in memory).
TEST(PixbufLoader, ATableOfPagesCutShortCostsTheSizeOfItsFile) {
    // gdk-pixbuf reads its list of loaders once, at its first load.
    g_slist_free(gdk_pixbuf_get_formats());
    // gdk-pixbuf itself reads the file's first 4 KiB to tell its kind.
    ExpectCostOfTheirSize([](const Bytes& file) { EXPECT_FALSE(FromFile(file).picture); }, 2,
                          kTableBlock + 4096);
    ExpectCostOfTheirSize(
        [](const Bytes& file) { EXPECT_FALSE(FromLoader(file, 64 * 1024).picture); });
}

TEST(PixbufLoader, FormatIsRegisteredForDcxFilesToo) {
    GSList* formats = gdk_pixbuf_get_formats();
    bool found = false;
    for (GSList* f = formats; f != nullptr; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::strcmp(name, "pcx") == 0) {
            found = true;
            gchar** mime = gdk_pixbuf_format_get_mime_types(format);
            gchar** extensions = gdk_pixbuf_format_get_extensions(format);
            EXPECT_TRUE(g_strv_contains(mime, "image/x-dcx"));
            EXPECT_TRUE(g_strv_contains(extensions, "dcx"));
            g_strfreev(mime);
            g_strfreev(extensions);
        }
        g_free(name);
    }
    g_slist_free(formats);
    EXPECT_TRUE(found);
    // A DCX file under a PCX file's name: the first page's size. (Told by
    // its first bytes alone once the package's MIME type is installed:
    // gdk-pixbuf asks the desktop's MIME database, which the package test
    // checks.)
    const Bytes dcx = Dcx({GoodFiles()[2].file, GoodFiles()[0].file});
    const std::string path = WriteTemp("fax.pcx", dcx);
    int width = 0;
    int height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "pcx");
    g_free(name);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(21, 7));
    std::remove(path.c_str());
}

} // namespace

namespace {

// A loader given the first `pieces` pieces of a file and dropped without
// close, as programs do when a load is cancelled: gdk-pixbuf only warns
// and never tells the module, which must keep nothing (the leak check of
// the sanitizer build holds it to that).
TEST(PixbufLoader, LoaderDroppedAtAnyStageKeepsNothing) {
    std::vector<Kind> kinds = GoodFiles();
    kinds.push_back(LargeFiles()[0]);
    kinds.push_back(LargeFiles()[2]);
    kinds.push_back({"DCX", Dcx({LargeFiles()[0].file, GoodFiles()[0].file})});
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::size_t piece = std::max<std::size_t>(1, k.file.size() / 9);
        for (std::size_t pieces = 0; pieces * piece <= k.file.size() + piece; ++pieces) {
            for (const bool smaller : {false, true}) {
                Signals s;
                if (smaller) {
                    s.size = std::make_pair(5, 3);
                }
                GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("pcx", nullptr);
                ASSERT_NE(loader, nullptr);
                g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &s);
                for (std::size_t i = 0; i < pieces && i * piece < k.file.size(); ++i) {
                    const std::size_t at = i * piece;
                    ASSERT_TRUE(gdk_pixbuf_loader_write(
                        loader, k.file.data() + at, std::min(piece, k.file.size() - at), nullptr));
                }
                g_object_unref(loader);
            }
        }
    }
}

// What a handler does to its own loader.
enum class Act { Close, Drop };

struct Handling {
    const char* signal; // the handler that acts
    Act act;
    GdkPixbufLoader* loader;
    bool done = false; // acted once
};

void Handle(Handling* h, const char* signal) {
    if (h->done || std::strcmp(h->signal, signal) != 0) {
        return;
    }
    h->done = true;
    if (h->act == Act::Close) {
        GError* error = nullptr;
        gdk_pixbuf_loader_close(h->loader, &error);
        g_clear_error(&error);
    } else {
        g_object_unref(h->loader); // its last reference: gone once the signal is out
    }
}

// A loader closed, or dropped, from inside one of its own handlers: the
// module acts on it once the handler has returned, reads no further, calls
// nothing more and keeps nothing.
TEST(PixbufLoader, LoaderClosedOrDroppedFromItsOwnHandlers) {
    std::vector<Kind> kinds = GoodFiles();
    kinds.push_back(LargeFiles()[0]);
    kinds.push_back(LargeFiles()[2]);
    struct Case {
        const char* signal;
        Act act;
    };
    // Dropping the loader from inside size-prepared is left out: gdk-pixbuf
    // itself reads the loader once that handler returns.
    for (const Case c : {Case{"size-prepared", Act::Close}, Case{"area-prepared", Act::Close},
                         Case{"area-updated", Act::Close}, Case{"area-prepared", Act::Drop},
                         Case{"area-updated", Act::Drop}}) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(testing::Message() << k.name << " " << c.signal << " "
                                            << (c.act == Act::Close ? "close" : "drop"));
            for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
                Handling h{c.signal, c.act, gdk_pixbuf_loader_new_with_type("pcx", nullptr)};
                ASSERT_NE(h.loader, nullptr);
                GdkPixbufLoader* loader = h.loader;
                g_signal_connect(loader, "size-prepared",
                                 G_CALLBACK(+[](GdkPixbufLoader*, int, int, gpointer data) {
                                     Handle(static_cast<Handling*>(data), "size-prepared");
                                 }),
                                 &h);
                g_signal_connect(loader, "area-prepared",
                                 G_CALLBACK(+[](GdkPixbufLoader*, gpointer data) {
                                     Handle(static_cast<Handling*>(data), "area-prepared");
                                 }),
                                 &h);
                g_signal_connect(
                    loader, "area-updated",
                    G_CALLBACK(+[](GdkPixbufLoader*, int, int, int, int, gpointer data) {
                        Handle(static_cast<Handling*>(data), "area-updated");
                    }),
                    &h);
                for (std::size_t at = 0; at < k.file.size() && !h.done; at += piece) {
                    gdk_pixbuf_loader_write(loader, k.file.data() + at,
                                            std::min(piece, k.file.size() - at), nullptr);
                }
                // A 256-colour picture's rows come at the close, from
                // inside which gdk-pixbuf cannot have its loader dropped.
                const bool rowsWhileWritten = k.file[3] != 8 || k.file[65] != 1;
                const bool dropped = h.done && c.act == Act::Drop;
                EXPECT_TRUE(h.done ||
                            (std::strcmp(c.signal, "area-updated") == 0 && !rowsWhileWritten));
                if (!h.done) {
                    h.done = c.act == Act::Drop;
                    GError* error = nullptr;
                    gdk_pixbuf_loader_close(loader, &error);
                    g_clear_error(&error);
                }
                if (!dropped) {
                    g_object_unref(loader);
                }
            }
        }
    }
}

// What a handler calls on its own loader while the program feeds it.
enum class Call {
    WriteNext,  // the program's next piece, each time the handler runs
    WriteStray, // one byte more, each time, also once the file is all written
    Close,
    SetSize, // 5 x 3
};

struct ReEntry {
    const char* signal; // the handler that calls
    Call call;
    GdkPixbufLoader* loader;
    const Bytes* file;
    std::size_t piece;
    std::size_t at = 0; // the file's bytes written so far
    bool closed = false;
    bool called = false;
};

// The program's next piece, or false once the file is all written.
bool WriteNextPiece(ReEntry* r) {
    if (r->closed || r->at >= r->file->size()) {
        return false;
    }
    const std::size_t n = std::min(r->piece, r->file->size() - r->at);
    const std::size_t from = r->at;
    r->at += n;
    GError* error = nullptr;
    const bool ok = gdk_pixbuf_loader_write(r->loader, r->file->data() + from, n, &error);
    EXPECT_EQ(ok, error == nullptr);
    if (!ok) {
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
        r->closed = true; // gdk-pixbuf closes a loader whose write failed
    }
    g_clear_error(&error);
    return ok;
}

void ReEnter(ReEntry* r, const char* signal) {
    if (r->closed || std::strcmp(r->signal, signal) != 0) {
        return;
    }
    const bool first = !r->called;
    r->called = true;
    switch (r->call) {
    case Call::WriteNext:
        WriteNextPiece(r);
        break;
    case Call::WriteStray: {
        GError* error = nullptr;
        const guchar stray = 0x0C;
        if (!gdk_pixbuf_loader_write(r->loader, &stray, 1, &error)) {
            EXPECT_NE(error, nullptr);
            r->closed = true;
        }
        g_clear_error(&error);
        break;
    }
    case Call::Close:
        if (first) {
            r->closed = true;
            GError* error = nullptr;
            gdk_pixbuf_loader_close(r->loader, &error);
            g_clear_error(&error);
        }
        break;
    case Call::SetSize:
        gdk_pixbuf_loader_set_size(r->loader, 5, 3);
        break;
    }
}

// A loader fed in pieces while one of its handlers calls back into it;
// nothing when the handler closed it.
std::optional<Loaded> FedWhileReEntered(ReEntry* r) {
    g_signal_connect(r->loader, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader*, int, int, gpointer data) {
                         ReEnter(static_cast<ReEntry*>(data), "size-prepared");
                     }),
                     r);
    g_signal_connect(r->loader, "area-prepared", G_CALLBACK(+[](GdkPixbufLoader*, gpointer data) {
                         ReEnter(static_cast<ReEntry*>(data), "area-prepared");
                     }),
                     r);
    g_signal_connect(r->loader, "area-updated",
                     G_CALLBACK(+[](GdkPixbufLoader*, int, int, int, int, gpointer data) {
                         ReEnter(static_cast<ReEntry*>(data), "area-updated");
                     }),
                     r);
    while (WriteNextPiece(r)) {
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (!r->closed) {
        // The handlers may call back from inside the close too.
        const bool closed = gdk_pixbuf_loader_close(r->loader, &error);
        r->closed = true;
        if (closed) {
            pixbuf = gdk_pixbuf_loader_get_pixbuf(r->loader);
        }
    } else {
        return std::nullopt; // closed by its handler
    }
    if (pixbuf != nullptr) {
        g_object_ref(pixbuf);
    }
    Loaded loaded = FromPixbuf(pixbuf, error);
    if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
    }
    return loaded;
}

// Every call gdk-pixbuf lets a handler make on its own loader (a write, a
// close, a new size), from each of the three handlers: a write is taken
// after the piece being read, in order, or refused with an error; a close
// ends the load; a new size counts from size-prepared alone. Never a
// crash, nothing kept (the sanitizer build holds the module to that).
TEST(PixbufLoader, HandlersCallingBackIntoTheirLoader) {
    std::vector<Kind> kinds = GoodFiles();
    kinds.push_back(LargeFiles()[0]);
    kinds.push_back(LargeFiles()[2]);
    kinds.push_back({"DCX", Dcx({GoodFiles()[6].file, GoodFiles()[2].file})});
    for (const char* signal : {"size-prepared", "area-prepared", "area-updated"}) {
        for (const Call call : {Call::WriteNext, Call::WriteStray, Call::Close, Call::SetSize}) {
            for (const Kind& k : kinds) {
                const Loaded whole = FromFile(k.file);
                ASSERT_TRUE(whole.picture) << k.name;
                for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
                    SCOPED_TRACE(testing::Message() << k.name << ", " << signal << ", call "
                                                    << static_cast<int>(call) << ", " << piece);
                    ReEntry r{signal, call, gdk_pixbuf_loader_new_with_type("pcx", nullptr),
                              &k.file, piece};
                    ASSERT_NE(r.loader, nullptr);
                    const std::optional<Loaded> loaded = FedWhileReEntered(&r);
                    g_object_unref(r.loader);
                    EXPECT_TRUE(loaded || call == Call::Close);
                    if (!loaded) {
                        continue;
                    }
                    const Loaded& got = *loaded;
                    ExpectPictureOrError(got);
                    if (call == Call::WriteNext) {
                        ExpectSame(whole, got);
                    } else if (call == Call::SetSize && got.picture) {
                        const bool asked = std::strcmp(signal, "size-prepared") == 0;
                        EXPECT_EQ(got.width, asked ? 5 : whole.width);
                        EXPECT_EQ(got.height, asked ? 3 : whole.height);
                    } else if (call == Call::SetSize) {
                        ADD_FAILURE() << got.message;
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// The module's error for each file that is no picture: the reader's
// reason, in the language of the program it is loaded into.
void ExpectTheReasons(bool english) {
    for (const FileFailure& f : FileFailures()) {
        SCOPED_TRACE(f.what);
        const Loaded r = FromLoader(f.file, f.file.size());
        ASSERT_FALSE(r.picture);
        EXPECT_EQ(r.code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        EXPECT_TRUE(r.message.ends_with(english ? f.english : f.portuguese)) << r.message;
    }
}

} // namespace

TEST(PixbufLoader, ErrorsCarryTheReasonInTheProgramsLanguage) {
    setenv("LOCPATH", VISTELO_TEST_LOCALES, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    ExpectTheReasons(false);
    ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr)
        << "no en_US.UTF-8 locale: the english_locale test makes one";
    ExpectTheReasons(true);
    std::setlocale(LC_ALL, "C");
}
