/*
 * Draws the program's text as glyphs into the pixels of a graphics mode, or passes it to standard
 * output in a text mode. puts and printf both end in Write, which picks the colours once and turns
 * each character into a new line, a return to column 1 or a DrawGlyph call. DrawGlyph paints a
 * cell and records it in `drawn`; VisibleText later compares that record with the pixels to tell
 * which characters survive. The cursor and `drawn` are laid out for the current geometry, so
 * ResetConsole has to follow a change of text rows or columns before more text is drawn.
 */
#include "emulated_pc/console.h"

#include "emulated_pc/font8x16.h"
#include "emulated_pc/font8x8.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/pc.h"
#include "emulated_pc/vesa.h"
#include "emulated_pc/vga.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {
namespace {

int cursorColumn = 1; // 1-based, as gotoxy takes them
int cursorRow = 1;

struct DrawnCell {
    char character; // '\0' where nothing was drawn
    byte ink;
    byte paper;
};
// Row after row, CurrentGeometry's text rows and columns.
std::vector<DrawnCell> drawn(std::size_t{kTextRows} * kTextColumns);

DrawnCell& Drawn(int row, int column) {
    return drawn[static_cast<std::size_t>(row) * CurrentGeometry().textColumns + column];
}

bool GraphicsMode() {
    return GraphicsModeSet();
}

// Glyph row `y` of a cell.
unsigned char GlyphRow(const unsigned char* glyph, int y) {
    return glyph[y];
}

// The glyph of `c` in the current mode's font: the VGA BIOS's 8 x 16 one in
// the SVGA modes, the 8 x 8 one (printable ASCII) in mode 13h.
const unsigned char* GlyphOf(char c) {
    static const unsigned char blank[8] = {};
    auto code = static_cast<unsigned char>(c);
    if (CurrentGeometry().cellHeight == 16) {
        return kFont8x16[code];
    }
    // A code outside the font still paints a solid cell of paper, and the cursor still advances.
    if (code < kFontFirst || code > kFontLast) {
        return blank;
    }
    return kFont8x8[code - kFontFirst];
}

// Compares palette indices, not colours, so a palette change alone leaves a character visible,
// while a single differing pixel hides it. A recorded space counts as visible as long as its cell
// is all paper.
bool CellShows(const byte* screen, int row, int column, const DrawnCell& cell) {
    const ScreenGeometry& g = CurrentGeometry();
    const unsigned char* glyph = GlyphOf(cell.character);
    for (int gy = 0; gy < g.cellHeight; ++gy) {
        const byte* pixels = screen +
                             std::size_t(row * g.cellHeight + gy) * std::size_t(g.bytesPerLine) +
                             column * 8;
        for (int gx = 0; gx < 8; ++gx) {
            bool ink = (GlyphRow(glyph, gy) & (0x80 >> gx)) != 0;
            if (pixels[gx] != (ink ? cell.ink : cell.paper)) {
                return false;
            }
        }
    }
    return true;
}

// Brightness of a 6-bit colour, weighted as the eye sees it.
int Luma(const byte* rgb) {
    return rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114;
}

void ScrollUp() {
    const ScreenGeometry& g = CurrentGeometry();
    const std::size_t rowBytes = std::size_t(g.cellHeight) * std::size_t(g.bytesPerLine);
    const std::size_t screenBytes = rowBytes * std::size_t(g.textRows);
    byte* screen = ScreenPixels();
    // Source and destination overlap, hence memmove. Pixel rows below the last whole text row stay
    // where they are.
    std::memmove(screen, screen + rowBytes, screenBytes - rowBytes);
    std::memset(screen + screenBytes - rowBytes, 0, rowBytes);
    ScreenPixelsWritten(RowSpan{0, g.textRows * g.cellHeight});
    auto columns = static_cast<std::size_t>(g.textColumns);
    // The record scrolls with the pixels; otherwise VisibleText would compare each cell with the
    // glyph of another row.
    std::copy(drawn.begin() + static_cast<std::ptrdiff_t>(columns), drawn.end(), drawn.begin());
    std::fill(drawn.end() - static_cast<std::ptrdiff_t>(columns), drawn.end(), DrawnCell{});
}

void NewLine() {
    cursorColumn = 1;
    if (++cursorRow > CurrentGeometry().textRows) {
        cursorRow = CurrentGeometry().textRows;
        ScrollUp();
    }
}

void DrawGlyph(char c, TextColours colours) {
    const ScreenGeometry& g = CurrentGeometry();
    // The wrap waits for the next character: filling column 40 of 40 leaves the cursor at 41, so a
    // '\n' then moves down one row, not two, and a full last row does not scroll yet.
    if (cursorColumn > g.textColumns) {
        NewLine();
    }
    int row = cursorRow - 1;
    int column = cursorColumn - 1;
    const unsigned char* glyph = GlyphOf(c);
    byte* screen = ScreenPixels();
    for (int gy = 0; gy < g.cellHeight; ++gy) {
        byte* pixels = screen + std::size_t(row * g.cellHeight + gy) * std::size_t(g.bytesPerLine) +
                       column * 8;
        for (int gx = 0; gx < 8; ++gx) {
            pixels[gx] = (GlyphRow(glyph, gy) & (0x80 >> gx)) != 0 ? colours.ink : colours.paper;
        }
    }
    ScreenPixelsWritten(RowSpan{row * g.cellHeight, (row + 1) * g.cellHeight});
    Drawn(row, column) = DrawnCell{c, colours.ink, colours.paper};
    ++cursorColumn;
}

void Write(const char* text, std::size_t length) {
    if (!GraphicsMode()) {
        KeepWrittenText(text, length);
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        return;
    }
    // One choice serves the whole call, which saves a scan of 256 entries for each character.
    TextColours colours = ChooseTextColours();
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\n') {
            NewLine();
        } else if (c == '\r') {
            cursorColumn = 1;
        } else {
            DrawGlyph(c, colours);
        }
    }
}

} // namespace

void ResetConsole() {
    cursorColumn = 1;
    cursorRow = 1;
    const ScreenGeometry& g = CurrentGeometry();
    // Default cells hold '\0', so no cell counts as drawn until DrawGlyph records it.
    drawn.assign(std::size_t(g.textRows) * std::size_t(g.textColumns), DrawnCell{});
}

void VisibleText(std::vector<std::string>& text) {
    const ScreenGeometry& g = CurrentGeometry();
    text.assign(static_cast<std::size_t>(g.textRows),
                std::string(static_cast<std::size_t>(g.textColumns), '\0'));
    if (!GraphicsMode()) {
        return;
    }
    const byte* screen = ScreenPixels();
    for (int r = 0; r < g.textRows; ++r) {
        for (int c = 0; c < g.textColumns; ++c) {
            const DrawnCell& cell = Drawn(r, c);
            bool shows = cell.character != '\0' && CellShows(screen, r, c, cell);
            text[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                shows ? cell.character : '\0';
        }
    }
}

// Text on a picture must stay readable whatever its palette, and the
// console cannot change the palette under the picture. So it draws each
// glyph on a solid cell: ink in the brightest colour the table holds now,
// paper in the darkest, the greatest contrast the picture's palette offers.
TextColours ChooseTextColours() {
    const DacState& dac = Dac();
    TextColours colours{0, 0};
    int brightest = -1;
    int darkest = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        // The strict comparisons keep the lowest index on a tie: with mask 0x0F, index 16 reads
        // entry 0 again and cannot replace it. A table of one single colour gives 0 for both ink
        // and paper.
        int luma = Luma(dac.table[i & dac.mask]);
        if (luma > brightest) {
            brightest = luma;
            colours.ink = static_cast<byte>(i);
        }
        if (luma < darkest) {
            darkest = luma;
            colours.paper = static_cast<byte>(i);
        }
    }
    return colours;
}

} // namespace platform

namespace pc {

void gotoxy(int column, int row) {
    const platform::ScreenGeometry& g = platform::CurrentGeometry();
    // Outside the SVGA modes 80 columns are accepted, mode 13h included: there column 60 of row 3
    // is stored, and DrawGlyph wraps the next character to column 1 of row 4.
    int columns = platform::SvgaMode() != 0 ? g.textColumns : 80;
    if (column < 1 || row < 1 || column > columns || row > g.textRows) {
        return; // the BIOS ignores a cursor off the screen
    }
    platform::cursorColumn = column;
    platform::cursorRow = row;
}

int puts(const char* text) {
    std::string line = std::string(text) + "\n";
    platform::Write(line.data(), line.size());
    return 0;
}

int printf(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) {
        return length;
    }
    // vsnprintf returns the full length even when the buffer cut the text: a 600-character result
    // writes 511 and returns 600.
    std::size_t written = std::min(static_cast<std::size_t>(length), sizeof buffer - 1);
    platform::Write(buffer, written);
    return length;
}

} // namespace pc
