#include "emulated_pc/console.h"

#include "emulated_pc/font8x8.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/pc.h"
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
DrawnCell drawn[kTextRows][kTextColumns];

bool GraphicsMode() {
    return VideoMode() == 0x13;
}

const unsigned char* GlyphOf(char c) {
    static const unsigned char blank[8] = {};
    auto code = static_cast<unsigned char>(c);
    if (code < kFontFirst || code > kFontLast) {
        return blank;
    }
    return kFont8x8[code - kFontFirst];
}

bool CellShows(int row, int column, const DrawnCell& cell) {
    const unsigned char* glyph = GlyphOf(cell.character);
    for (int gy = 0; gy < 8; ++gy) {
        const byte* pixels = videoMemory + (row * 8 + gy) * kScreenWidth + column * 8;
        for (int gx = 0; gx < 8; ++gx) {
            bool ink = (glyph[gy] & (0x80 >> gx)) != 0;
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
    constexpr int rowBytes = 8 * kScreenWidth;
    std::memmove(videoMemory, videoMemory + rowBytes, kFrameBytes - rowBytes);
    std::memset(videoMemory + kFrameBytes - rowBytes, 0, rowBytes);
    for (int r = 0; r + 1 < kTextRows; ++r) {
        for (int c = 0; c < kTextColumns; ++c) {
            drawn[r][c] = drawn[r + 1][c];
        }
    }
    for (auto& cell : drawn[kTextRows - 1]) {
        cell = DrawnCell{};
    }
}

void NewLine() {
    cursorColumn = 1;
    if (++cursorRow > kTextRows) {
        cursorRow = kTextRows;
        ScrollUp();
    }
}

void DrawGlyph(char c, TextColours colours) {
    if (cursorColumn > kTextColumns) {
        NewLine();
    }
    int row = cursorRow - 1;
    int column = cursorColumn - 1;
    const unsigned char* glyph = GlyphOf(c);
    for (int gy = 0; gy < 8; ++gy) {
        byte* pixels = videoMemory + (row * 8 + gy) * kScreenWidth + column * 8;
        for (int gx = 0; gx < 8; ++gx) {
            pixels[gx] = (glyph[gy] & (0x80 >> gx)) != 0 ? colours.ink : colours.paper;
        }
    }
    drawn[row][column] = DrawnCell{c, colours.ink, colours.paper};
    ++cursorColumn;
}

void Write(const char* text, std::size_t length) {
    if (!GraphicsMode()) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        return;
    }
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
    for (auto& row : drawn) {
        for (auto& cell : row) {
            cell = DrawnCell{};
        }
    }
}

void VisibleText(std::array<std::array<char, kTextColumns>, kTextRows>& text) {
    for (int r = 0; r < kTextRows; ++r) {
        for (int c = 0; c < kTextColumns; ++c) {
            const DrawnCell& cell = drawn[r][c];
            bool shows = cell.character != '\0' && GraphicsMode() && CellShows(r, c, cell);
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
    if (column < 1 || row < 1 || column > 80 || row > platform::kTextRows) {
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
    std::size_t written = std::min(static_cast<std::size_t>(length), sizeof buffer - 1);
    platform::Write(buffer, written);
    return length;
}

} // namespace pc
