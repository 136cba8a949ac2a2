// What one loading holds between the program's pieces, and the functions
// its files share: the module's face (loading.cpp), the PCX page's bytes
// (page_bytes.cpp), a DCX file's pages (dcx_pages.cpp), the pixbuf and its
// rows (pixbuf_rows.cpp), a FILE* read in blocks (file_picture.cpp).
#pragma once

#include "pixbuf_loader/loading.h"

#include "pcx/blocks.h"
#include "pcx/dcx.h"
#include "pcx/decoder.h"
#include "pcx/page_reader.h"
#include "pixel_rows/line_filter.h"
#include "pixel_rows/picture_rows.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixbuf_loader {

// Stored lines of up to this many bytes are decoded a window at a time;
// longer ones (only pictures drawn as their bytes have them) a line at a
// time, their bytes past the width passed over.
constexpr std::size_t kWindowLinesUpTo = 512 * 1024;
constexpr std::size_t kWindowBytes = 64 * 1024;

// Dcx: the table (and, when it names pages out of order, all after it);
// DcxSkip: the bytes before the first page; DcxKept: the first page was
// refused, the bytes from it on are kept.
enum class Stage { Start, Dcx, DcxSkip, DcxKept, Page, Done, Failed };

struct Loading {
    LoadingCalls calls{};
    Stage stage = Stage::Start;
    bool page = false; // handed a page's bytes from its first: no DCX file
    byte start[4] = {};
    int startHeld = 0;
    std::vector<byte> kept; // a DCX file's bytes, from `keptFrom` on
    std::uint32_t keptFrom = 0;
    bool tableRead = false;
    TDCXPages pages{};        // the table, once read
    std::uint32_t dcxAt = 0;  // DcxSkip: the file's bytes so far
    bool dcxFirst = false;    // reading the first page as it comes
    bool dcxStreamed = false; // the first page was read as it came

    TPCXDecoder decoder{};
    TPCXSource source = PCXPushedSource(); // the page's bytes: the piece being taken
    pixel_rows::PictureRows shape;
    TColor table[256] = {};
    bool shrunk = false;
    int outWidth = 0;
    int outHeight = 0;
    GdkPixbuf* pixbuf = nullptr; // the module's reference
    guchar* pixels = nullptr;
    std::size_t rowstride = 0;
    std::size_t keep = 0; // bytes of a stored line that are used

    // Stored lines as they are decoded.
    std::vector<byte> window;
    std::size_t windowLines = 0; // bytes of whole lines the window takes
    std::size_t held = 0;
    std::size_t lineAt = 0; // a line at a time: its bytes done so far
    int nextLine = 0;

    pixel_rows::LineFilter filter; // shrunk: the band filter and its colours
    byte* indices = nullptr;       // shrunk, colours after the data: `keep` a line
    // Shrunk, colours after the data, lines as long as the width: the
    // image data as it came, decoded again once the colours are known.
    bool replay = false;
    std::vector<byte> data;
    int rowsDone = 0;
    int rowsTold = 0;

    GdkPixbufError errorCode = GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    // Calls of the module's running, and what the program did from inside
    // its handlers: closed the loader, or dropped it.
    int running = 0;
    bool stopped = false;
    bool releaseWhenDone = false;
    bool dying = false;
    GObject* loader = nullptr; // gdk-pixbuf's GdkPixbufLoader, watched
    // Pieces the program wrote from inside its handlers, not yet taken;
    // `ending`: the program has told the file's end.
    std::vector<byte> queued;
    bool ending = false;

    ~Loading();
};

// Ends the loading with `code` (the first failure is kept); false.
bool Fail(Loading* l, GdkPixbufError code);

// The bytes of one piece, as far as the stage takes them; false once the
// picture cannot be read, or the program stopped the loading.
bool Take(Loading* l, const byte* bytes, std::size_t n);

// page_bytes.cpp
bool TakeStart(Loading* l, const byte** bytes, std::size_t* n);
bool TakePageBytes(Loading* l, const byte* bytes, std::size_t n);
bool EndPage(Loading* l);

// dcx_pages.cpp
bool Keep(Loading* l, const byte* from, const byte* to);
bool TakeFirstPageHeader(Loading* l, const byte* from);
bool SkipToFirstPage(Loading* l, const byte* bytes, std::size_t n);
bool TakeDcx(Loading* l, const byte* bytes, std::size_t n);
bool EndKeptPages(Loading* l);
bool EndDcx(Loading* l);

// pixbuf_rows.cpp
bool ColoursAfterData(const Loading* l);
void TellRows(Loading* l);
bool Prepare(Loading* l);
void TakeData(Loading* l);
void ColourIndices(Loading* l);

} // namespace pixbuf_loader
