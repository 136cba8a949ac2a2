#include "terminal/tty_cells.h"

#include "emulated_pc/screen_layout.h"
#include "terminal/xterm_colours.h"

#include <algorithm>
#include <charconv>

namespace platform {
namespace {

constexpr std::uint32_t kRgbBits = 0x00FFFFFF;

bool Printable(char c) {
    return c >= 0x20 && c <= 0x7E;
}

void AppendNumber(std::string& out, unsigned value) {
    char digits[12];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    out.append(digits, end);
}

// One colour of SGR: after "38;" or "48;", 2;r;g;b or 5;n.
void AppendColour(std::string& out, const char* lead, std::uint32_t rgb, TerminalColours colours) {
    out += lead;
    if (colours == TerminalColours::Xterm256) {
        out += "5;";
        AppendNumber(out, static_cast<unsigned>(NearestXtermColour(rgb)));
        return;
    }
    out += "2;";
    AppendNumber(out, (rgb >> 16) & 0xFF);
    out += ';';
    AppendNumber(out, (rgb >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, rgb & 0xFF);
}

// What the terminal has been told so far, to send only what changes.
struct Pen {
    bool foregroundKnown = false;
    bool backgroundKnown = false;
    std::uint32_t foreground = kTerminalDefault;
    std::uint32_t background = kTerminalDefault;
    int row = -1; // the cursor; -1 when not known
    int column = -1;
};

void MoveTo(Pen& pen, int row, int column, std::string& out) {
    if (pen.row == row && pen.column == column) {
        return;
    }
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(row + 1));
    out += ';';
    AppendNumber(out, static_cast<unsigned>(column + 1));
    out += 'H';
    pen.row = row;
    pen.column = column;
}

void UseDefaultColours(Pen& pen, std::string& out) {
    out += "\x1b[0m";
    pen.foregroundKnown = pen.backgroundKnown = true;
    pen.foreground = pen.background = kTerminalDefault;
}

void SetColours(Pen& pen, const TerminalCell& cell, TerminalColours colours, std::string& out) {
    if (cell.glyph == '\0') {
        if (!pen.foregroundKnown || !pen.backgroundKnown || pen.foreground != kTerminalDefault ||
            pen.background != kTerminalDefault) {
            UseDefaultColours(pen, out);
        }
        return;
    }
    // A space shows only its background, so the foreground may stay.
    bool foreground =
        cell.glyph != ' ' && (!pen.foregroundKnown || pen.foreground != cell.foreground);
    bool background = !pen.backgroundKnown || pen.background != cell.background;
    if (foreground) {
        AppendColour(out, "\x1b[38;", cell.foreground, colours);
        out += background ? ';' : 'm';
        pen.foreground = cell.foreground;
        pen.foregroundKnown = true;
    }
    if (background) {
        AppendColour(out, foreground ? "48;" : "\x1b[48;", cell.background, colours);
        out += 'm';
        pen.background = cell.background;
        pen.backgroundKnown = true;
    }
}

} // namespace

int PictureRowsOf(const Screen& screen) {
    int rows = static_cast<int>(screen.text.size());
    return rows > 1 ? (rows - 1) * (screen.height / rows) : screen.height;
}

ScreenCapacity TerminalCapacity(int columns, int rows) {
    return {std::max(0, columns), std::max(0, 2 * (rows - 1))};
}

TerminalLayout LayOutTerminal(int columns, int rows) {
    return LayOutTerminal(columns, rows, kScreenWidth, kScreenHeight, kPictureRows);
}

TerminalLayout LayOutTerminal(int columns, int rows, int screenWidth, int screenHeight,
                              int screenRows) {
    TerminalLayout layout;
    if (columns <= 0 || rows <= 0) {
        return layout;
    }
    layout.columns = columns;
    layout.rows = rows;
    layout.screenWidth = screenWidth;
    layout.screenRows = screenRows;
    // The picture goes above the text line, two pixel rows a cell row, in
    // half cells taken as square: a terminal's cell is about twice as tall
    // as it is wide.
    const int above = rows - 1;
    const ScreenFit fit = screenWidth == kScreenWidth && screenHeight == kScreenHeight
                              ? ScreenFit::Any
                              : ScreenFit::AtMostOne;
    const ScreenPlace place =
        PlaceScreen(screenWidth, screenHeight, screenRows, ScreenArea{columns, 2 * above}, fit);
    if (place.width > 0) {
        layout.pictureColumns = place.width;
        layout.pictureRows = std::clamp((place.height + 1) / 2, 1, above);
        layout.pictureLeft = (columns - place.width) / 2;
        layout.pictureTop = (above - layout.pictureRows) / 2;
    }
    layout.textColumns = std::min(columns, std::max(place.width, kTextColumns));
    layout.textLeft = (columns - layout.textColumns) / 2;
    return layout;
}

void ScreenToCells(const Screen& screen, const TerminalLayout& layout, TerminalCells& out,
                   std::string_view status, TerminalColours colours) {
    out.layout = layout;
    out.colours = colours;
    auto shown = [colours](std::uint32_t rgb) {
        return colours == TerminalColours::Xterm256 ? XtermColour(NearestXtermColour(rgb)) : rgb;
    };
    out.cells.assign(static_cast<std::size_t>(layout.columns) * layout.rows, TerminalCell{});
    auto cell = [&](int row, int column) -> TerminalCell& {
        return out.cells[static_cast<std::size_t>(row) * layout.columns + column];
    };

    // Nearest neighbour: pixel row py of the 2 x pictureRows raster shows
    // screen row py * 192 / raster rows (in mode 13h), and likewise across.
    int rasterRows = 2 * layout.pictureRows;
    const int pictureRows = std::min(layout.screenRows, screen.height);
    const int width = std::min(layout.screenWidth, screen.width);
    for (int r = 0; r < layout.pictureRows && pictureRows > 0 && width > 0; ++r) {
        int topRow = std::min(2 * r * layout.screenRows / rasterRows, pictureRows - 1);
        int bottomRow = std::min((2 * r + 1) * layout.screenRows / rasterRows, pictureRows - 1);
        for (int c = 0; c < layout.pictureColumns; ++c) {
            int x = std::min(c * layout.screenWidth / layout.pictureColumns, width - 1);
            std::uint32_t top = screen.rgb[static_cast<std::size_t>(topRow) * screen.width + x];
            std::uint32_t bottom =
                screen.rgb[static_cast<std::size_t>(bottomRow) * screen.width + x];
            top = shown(top & kRgbBits);
            bottom = shown(bottom & kRgbBits);
            // A cell of one colour is a space on that background: a third
            // of the bytes of a half block, the same to the eye.
            cell(layout.pictureTop + r, layout.pictureLeft + c) =
                top == bottom ? TerminalCell{' ', top, top} : TerminalCell{kHalfBlock, top, bottom};
        }
    }

    if (layout.rows == 0) {
        return;
    }
    const std::uint32_t ink = shown(kTextInk);
    const std::uint32_t paper = shown(kTextPaper);
    const std::string noText;
    const std::string& line = screen.text.empty() ? noText : screen.text.back();
    int lastText = -1; // the last column the console's text shows in
    for (int i = 0; i < layout.textColumns; ++i) {
        char c =
            static_cast<std::size_t>(i) < line.size() ? line[static_cast<std::size_t>(i)] : '\0';
        bool shows = Printable(c) && c != ' ';
        cell(layout.rows - 1, layout.textLeft + i) =
            shows ? TerminalCell{c, ink, paper} : TerminalCell{' ', paper, paper};
        if (shows) {
            lastText = layout.textLeft + i;
        }
    }

    // The status: one cell a character (a UTF-8 character is one "?"),
    // its end at the right edge, cut at its start where it would come
    // closer than one blank cell to the text.
    std::string characters;
    for (char c : status) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x80 || u >= 0xC0) {
            characters += Printable(c) ? c : '?';
        }
    }
    int room = layout.columns - (lastText + 2);
    int length = static_cast<int>(characters.size());
    int skip = length > room ? length - room : 0;
    for (int i = skip; i < length; ++i) {
        cell(layout.rows - 1, layout.columns - length + i) =
            TerminalCell{characters[static_cast<std::size_t>(i)], ink, paper};
    }
}

void AppendCellChanges(const TerminalCells& now, const TerminalCells* before, std::string& out) {
    bool full = before == nullptr || !(before->layout == now.layout) ||
                before->cells.size() != now.cells.size();
    Pen pen;
    if (full) {
        // Cleared in the default colours: the cells left so need nothing.
        UseDefaultColours(pen, out);
        out += "\x1b[2J";
    }
    int columns = now.layout.columns;
    for (std::size_t i = 0; i < now.cells.size(); ++i) {
        const TerminalCell& cell = now.cells[i];
        if (full ? cell == TerminalCell{} : cell == before->cells[i]) {
            continue;
        }
        int row = static_cast<int>(i / static_cast<std::size_t>(columns));
        int column = static_cast<int>(i % static_cast<std::size_t>(columns));
        MoveTo(pen, row, column, out);
        SetColours(pen, cell, now.colours, out);
        if (cell.glyph == kHalfBlock) {
            out += "\xe2\x96\x80"; // U+2580 in UTF-8
        } else if (cell.glyph == '\0') {
            out += ' ';
        } else {
            out += cell.glyph;
        }
        // After the last column the terminal waits to wrap; where the
        // cursor then is differs between terminals, so say it anew.
        if (++pen.column == columns) {
            pen.row = pen.column = -1;
        }
    }
}

} // namespace platform
