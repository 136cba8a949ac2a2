// The screen as terminal cells: where the picture goes at a terminal's
// size, which pixels each cell shows and in which colours, what is sent
// when a frame changes, and the text line.
#include "terminal/tty_cells.h"
#include "terminal/xterm_colours.h"
#include "terminal_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace platform {
namespace {

using testing_tty::TerminalModel;

// The pixels are stored row after row, so (x, y) is at y * kScreenWidth + x. Callers pass a plain
// function or a lambda that captures nothing, since `colour` is a function pointer.
std::unique_ptr<Screen> FilledScreen(std::uint32_t (*colour)(int x, int y)) {
    auto screen = std::make_unique<Screen>();
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            screen->rgb[static_cast<std::size_t>(y * kScreenWidth + x)] = colour(x, y);
        }
    }
    return screen;
}

// Clears the last text row before copying, so a shorter text leaves no tail of the one before it.
// The text must fit in the row: its length is not checked, and its ending NUL is not copied.
void SetText(Screen& screen, const char* text) {
    auto& line = screen.text[kTextRows - 1];
    std::fill(line.begin(), line.end(), '\0');
    std::memcpy(line.data(), text, std::strlen(text));
}

struct Rendered {
    TerminalCells cells;
    std::string bytes;
};

// Runs both steps of the output: the screen becomes cells for the terminal's size, then the cells
// become bytes. With `before` null the bytes draw the whole frame; with the cells of an earlier
// frame they hold just what turns that frame into this one.
Rendered Render(const Screen& screen, int columns, int rows,
                const TerminalCells* before = nullptr) {
    Rendered r;
    ScreenToCells(screen, LayOutTerminal(columns, rows), r.cells);
    AppendCellChanges(r.cells, before, r.bytes);
    return r;
}

// The model starts blank, so this suits bytes that draw a whole frame. Bytes made against an
// earlier frame must go to a model that already shows that frame.
TerminalModel Shown(const Rendered& r) {
    TerminalModel model(r.cells.layout.columns, r.cells.layout.rows);
    model.apply(r.bytes);
    return model;
}

TEST(TerminalLayout, FitsTheScreenAt4To3AboveTheTextLine) {
    struct Case {
        int columns, rows;
        TerminalLayout expected; // columns, rows, left, top, width, height, text left, text width
    };
    // The rows follow from the columns: a 4:3 picture showing 192 of 200 lines, two pixels to a
    // cell, needs 0.36 rows a column. 120 columns give 43.2, so 43 rows, and (49 - 43) / 2 leaves
    // 3 above. At 80 x 24 just 23 rows are free, which allow 63 columns, and (80 - 63) / 2 puts
    // them at 8. Sizes of zero or less give the empty layout.
    const Case cases[] = {
        {120, 50, {120, 50, 0, 3, 120, 43, 0, 120}}, // width decides; 3 blank rows above
        {80, 24, {80, 24, 8, 0, 63, 23, 8, 63}},     // height decides; centred across
        {200, 40, {200, 40, 46, 0, 108, 39, 46, 108}},
        {30, 10, {30, 10, 2, 0, 25, 9, 0, 30}}, // text wider than the picture
        {10, 1, {10, 1, 0, 0, 0, 0, 0, 10}},    // room for the text line only
        {1, 2, {1, 2, 0, 0, 1, 1, 0, 1}},
        {0, 0, {}},
        {-5, 30, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayOutTerminal(c.columns, c.rows), c.expected) << c.columns << " x " << c.rows;
    }
}

TEST(TerminalLayout, EverySizeGivesACentredPictureOfTheRightShape) {
    for (int columns = 1; columns <= 400; columns += 3) {
        // Starts at 2 because a terminal of one row has room for the text line alone, and the
        // picture must have at least one row here.
        for (int rows = 2; rows <= 150; rows += 2) {
            TerminalLayout l = LayOutTerminal(columns, rows);
            SCOPED_TRACE(testing::Message() << columns << " x " << rows);
            ASSERT_GE(l.pictureColumns, 1);
            ASSERT_GE(l.pictureRows, 1);
            ASSERT_LE(l.pictureLeft + l.pictureColumns, columns);
            // The last row belongs to the text line, so the picture must end above it.
            ASSERT_LE(l.pictureTop + l.pictureRows, rows - 1);
            EXPECT_EQ(l.pictureLeft, (columns - l.pictureColumns) / 2);
            EXPECT_EQ(l.pictureTop, (rows - 1 - l.pictureRows) / 2);
            // 192 of the 200 rows of a 4:3 picture, to a pixel row.
            double pixelRows = l.pictureColumns * 0.75 * kPictureRows / kScreenHeight;
            // A cell is two pixel rows high, so whole cells cannot match the shape exactly. 120
            // columns ask for 86.4 pixel rows and 43 cells give 86; 63 columns ask for 45.36 and
            // 23 cells give 46.
            EXPECT_LE(std::abs(2 * l.pictureRows - pixelRows), 1.5);
            // As large as fits: one side touches the terminal's edge.
            EXPECT_TRUE(l.pictureColumns == columns || l.pictureRows >= rows - 2);
        }
    }
}

// Top half of the screen in one colour, bottom half in another, each
// split again into left and right; the text row in a colour of its own.
std::uint32_t Quarters(int x, int y) {
    // A colour found nowhere in the picture part, so one cell showing it proves that pixels of the
    // text row were drawn.
    if (y >= kPictureRows) {
        return 0x123456;
    }
    std::uint32_t base = y < kPictureRows / 2 ? 0xFF0000 : 0x0000FF;
    // Adding full green turns red into yellow and blue into cyan, so the four quarters have four
    // different colours.
    return x < kScreenWidth / 2 ? base : base | 0x00FF00;
}

TEST(TerminalCells, EachCellShowsItsTopPixelAboveItsBottomPixel) {
    auto screen = FilledScreen(Quarters);
    // The sizes put the middle of the picture in different places. At 120 x 50 the picture has 43
    // rows, or 86 half cells, so the middle falls inside a cell: 43 halves lie above it, and cell
    // 21 holds the last of them and the first one below.
    for (auto [columns, rows] : {std::pair{120, 50}, {80, 24}, {57, 19}, {33, 100}, {300, 31}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        Rendered r = Render(*screen, columns, rows);
        TerminalModel model = Shown(r);
        const TerminalLayout& l = r.cells.layout;
        ASSERT_EQ(model.outside(), 0);
        for (int c = 0; c < l.pictureColumns; ++c) {
            // The same rounding down as the sampling is expected here. With 120 picture columns,
            // column 59 still falls in the left half and column 60 is the first in the right.
            bool left = c * kScreenWidth / l.pictureColumns < kScreenWidth / 2;
            std::uint32_t upper = left ? 0xFF0000 : 0xFFFF00;
            std::uint32_t lower = left ? 0x0000FF : 0x00FFFF;
            // Down each column: the upper colour, at most one cell with
            // the upper colour on top and the lower below, then the lower.
            int boundaries = 0;
            // Goes from false to true once and never back within a column, so an upper colour that
            // returns below the boundary fails the checks.
            bool below = false;
            for (int r0 = 0; r0 < l.pictureRows; ++r0) {
                const auto& cell = model.at(l.pictureTop + r0, l.pictureLeft + c);
                std::uint32_t top = below ? lower : upper;
                // The boundary runs through this cell, so its two halves differ and the check for
                // one colour further down must be skipped.
                if (!below && cell.top() == upper && cell.bottom() == lower) {
                    ++boundaries;
                    below = true;
                    continue;
                }
                // The boundary lies between two cells: this one is already wholly in the lower
                // colour, and the expected colour changes with it.
                if (!below && cell.top() == lower) {
                    below = true;
                    top = lower;
                }
                ASSERT_EQ(cell.top(), top) << "row " << r0 << " column " << c;
                ASSERT_EQ(cell.bottom(), top) << "row " << r0 << " column " << c;
            }
            EXPECT_LE(boundaries, 1);
            // Without these two checks a column in the upper colour from top to bottom would pass
            // the loop, as it never has to meet the boundary.
            EXPECT_EQ(model.at(l.pictureTop, l.pictureLeft + c).top(), upper);
            EXPECT_EQ(model.at(l.pictureTop + l.pictureRows - 1, l.pictureLeft + c).bottom(),
                      lower);
        }
        // The text row's pixels are not drawn, and nothing is outside the picture.
        for (int row = 0; row < rows; ++row) {
            for (int c = 0; c < columns; ++c) {
                const auto& cell = model.at(row, c);
                EXPECT_NE(cell.top(), 0x123456u);
                EXPECT_NE(cell.bottom(), 0x123456u);
                bool inPicture = row >= l.pictureTop && row < l.pictureTop + l.pictureRows &&
                                 c >= l.pictureLeft && c < l.pictureLeft + l.pictureColumns;
                // The margins must not be written at all, not even with blanks. The bottom row is
                // left out because the text line is drawn there.
                if (!inPicture && row != rows - 1) {
                    EXPECT_EQ(cell.writes, 0) << row << ", " << c;
                }
            }
        }
    }
}

// Every pixel a colour of its own, (y << 12) | x, so a cell tells which
// pixel it shows.
std::uint32_t Coordinates(int x, int y) {
    // The low 12 bits hold x and the bits above them y, so (5, 3) is 0x3005. This needs x below
    // 4096.
    return static_cast<std::uint32_t>(y << 12 | x);
}

TEST(TerminalCells, SamplesTheNearestPixelEvenlyAndNeverOutsideTheScreen) {
    auto screen = FilledScreen(Coordinates);
    // Covers both shrinking and enlarging: 400 x 150 gives 144 picture rows, or 288 half cells for
    // 192 pixel rows, so some pixels must be shown more than once.
    for (auto [columns, rows] : {std::pair{120, 50}, {400, 150}, {7, 3}, {320, 200}, {1, 2}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        Rendered r = Render(*screen, columns, rows);
        const TerminalLayout& l = r.cells.layout;
        int previousX = 0;
        int previousY = 0;
        for (int row = 0; row < l.pictureRows; ++row) {
            for (int c = 0; c < l.pictureColumns; ++c) {
                const TerminalCell& cell = r.cells.cells[static_cast<std::size_t>(
                    (l.pictureTop + row) * columns + l.pictureLeft + c)];
                std::uint32_t top = cell.foreground;
                // With the half block the foreground is the top pixel and the background the
                // bottom one. Any other picture cell has a single colour, which counts for both
                // halves; that happens when both sample the same pixel.
                std::uint32_t bottom = cell.glyph == kHalfBlock ? cell.background : top;
                int x = static_cast<int>(top & 0xFFF);
                int y = static_cast<int>(top >> 12);
                ASSERT_LT(x, kScreenWidth);
                // Rows from kPictureRows down belong to the text line, so the limit is lower than
                // the height of the screen.
                ASSERT_LT(static_cast<int>(bottom >> 12), kPictureRows);
                ASSERT_EQ(static_cast<int>(bottom & 0xFFF), x);
                // The first column carries the checks down the picture. x is compared with 0 and
                // not with previousX, which still holds the right end of the row above.
                if (c == 0) {
                    EXPECT_EQ(x, 0);
                    EXPECT_GE(y, previousY);
                    // Steps that do not divide evenly are rounded either way. With 43 rows, 192
                    // pixels over 86 halves is 2.23 a step, so 2 or 3 pixels are right and 3 is
                    // the limit.
                    EXPECT_LE(y - previousY, kPictureRows / (2 * l.pictureRows) + 1);
                    // Keeps the bottom half's y, so the next row's top half is measured from the
                    // half cell directly above it.
                    previousY = static_cast<int>(bottom >> 12);
                } else {
                    EXPECT_GE(x, previousX);
                    EXPECT_LE(x - previousX, kScreenWidth / l.pictureColumns + 1);
                }
                previousX = x;
            }
            // The last column reaches the right edge to within a step.
            EXPECT_GE(previousX, kScreenWidth - kScreenWidth / l.pictureColumns - 1);
        }
        // previousY now belongs to the bottom half of the last row, which must come within a step
        // of the picture's lower edge.
        EXPECT_GE(previousY, kPictureRows - kPictureRows / (2 * l.pictureRows) - 1);
    }
}

std::uint32_t Blocks(int x, int y) {
    // Flat tiles of 40 x 25 pixels, so the picture has edges both across and down while many cells
    // have a single colour.
    return static_cast<std::uint32_t>(((x / 40) * 0x3F0000) ^ ((y / 25) * 0x002F1F));
}

TEST(TerminalCells, SendsOnlyTheCellsThatChanged) {
    auto first = FilledScreen(Blocks);
    // A copy of the first frame, so the square and the text set below are the sole differences
    // between the two.
    auto second = std::make_unique<Screen>(*first);
    for (int y = 50; y < 70; ++y) {
        for (int x = 100; x < 120; ++x) {
            second->rgb[static_cast<std::size_t>(y * kScreenWidth + x)] = 0xABCDEF;
        }
    }
    SetText(*second, "(5, 0)");

    for (auto [columns, rows] : {std::pair{120, 50}, {80, 24}, {211, 61}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        Rendered before = Render(*first, columns, rows);
        TerminalModel model = Shown(before);
        // Drops the counts of the first drawing, so that cellsWritten() below counts the second
        // frame's writes alone.
        model.forgetWrites();

        Rendered after = Render(*second, columns, rows, &before.cells);
        // Clearing the screen would wipe the unchanged cells, which are not sent again.
        EXPECT_EQ(after.bytes.find("\x1b[2J"), std::string::npos);
        model.apply(after.bytes);

        int changed = 0;
        for (std::size_t i = 0; i < after.cells.cells.size(); ++i) {
            changed += after.cells.cells[i] == before.cells.cells[i] ? 0 : 1;
        }
        // The text has six characters and can change six cells at most, so more than six means
        // that cells of the picture changed too. The upper limit makes sure that the frames still
        // have most cells in common.
        EXPECT_GT(changed, 6);
        EXPECT_LT(changed, columns * rows / 10);
        EXPECT_EQ(model.cellsWritten(), changed);

        // The terminal now shows what a full drawing of the second frame shows.
        TerminalModel fresh = Shown(Render(*second, columns, rows));
        for (int row = 0; row < rows; ++row) {
            for (int c = 0; c < columns; ++c) {
                ASSERT_EQ(model.at(row, c).top(), fresh.at(row, c).top()) << row << ", " << c;
                ASSERT_EQ(model.at(row, c).bottom(), fresh.at(row, c).bottom());
                ASSERT_EQ(model.at(row, c).glyph, fresh.at(row, c).glyph);
            }
        }

        // The same frame again costs nothing.
        Rendered again = Render(*second, columns, rows, &after.cells);
        // Not even a cursor movement or a colour reset may be sent.
        EXPECT_EQ(again.bytes, "");
    }
}

TEST(TerminalCells, AnotherSizeRedrawsEverything) {
    auto screen = FilledScreen(Blocks);
    Rendered big = Render(*screen, 120, 50);
    Rendered small = Render(*screen, 80, 24, &big.cells);
    // Position 0 means that the bytes begin with this. The attributes are reset before the erase
    // because many terminals fill erased cells with the current background colour.
    ASSERT_EQ(small.bytes.find("\x1b[0m\x1b[2J"), 0u);
    TerminalModel model = Shown(small);
    const TerminalLayout& l = small.cells.layout;
    // The margins are left as the erase made them. At 80 x 24 this is 63 * 23 cells of picture and
    // 63 of text, 1512 in all.
    EXPECT_EQ(model.cellsWritten(), l.pictureColumns * l.pictureRows + l.textColumns);
    EXPECT_EQ(model.outside(), 0);
}

TEST(TerminalCells, TheBottomLineShowsTheTextOfRow25LightOnDark) {
    auto screen = FilledScreen(Blocks);
    SetText(*screen, "(10, 0) > ");
    screen->text[kTextRows - 1][12] = '\x07'; // not printable: shown blank
    // The last of the 40 characters, which shows whether the line is drawn to its end or cut.
    screen->text[kTextRows - 1][39] = 'z';
    screen->text[0][0] = 'X'; // other rows stay pixels
    struct Case {
        int columns, rows;
        int textLeft;
        std::size_t shown; // characters of the 40 that fit
    };
    for (Case c : {Case{120, 50, 0, 40}, Case{200, 40, 46, 40}, Case{30, 10, 0, 30}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        TerminalModel model = Shown(Render(*screen, c.columns, c.rows));
        std::string line = model.text(c.rows - 1);
        // Nine characters, 30 blanks and the z make 40. The blanks take in the text's own last
        // space, the character that cannot be printed and the unset ones. At 30 columns the z is
        // cut off.
        std::string expected = std::string("(10, 0) >") + std::string(30, ' ') + "z";
        EXPECT_EQ(line.substr(static_cast<std::size_t>(c.textLeft), c.shown),
                  expected.substr(0, c.shown));
        const auto& glyph = model.at(c.rows - 1, c.textLeft + 1);
        EXPECT_EQ(glyph.foreground, kTextInk);
        EXPECT_EQ(glyph.background, kTextPaper);
        // A blank within the line has the text's background too, so the line is one unbroken bar.
        EXPECT_EQ(model.at(c.rows - 1, c.textLeft + 12).background, kTextPaper);
        EXPECT_EQ(model.text(0).find('X'), std::string::npos);
    }
}

TEST(TerminalCells, ANewTextReplacesTheOldOne) {
    auto screen = FilledScreen(Blocks);
    SetText(*screen, "(10, 0) >> ");
    Rendered before = Render(*screen, 120, 50);
    // The model must show the old text first, since the bytes of the second frame rely on what is
    // already there.
    TerminalModel model = Shown(before);
    SetText(*screen, "(5, 0)");
    Rendered after = Render(*screen, 120, 50, &before.cells);
    model.forgetWrites();
    model.apply(after.bytes);
    // Row 49 is the bottom one. The old text had 11 characters and the new one has 6, so 12 cells
    // show that the rest was blanked.
    EXPECT_EQ(model.text(49).substr(0, 12), "(5, 0)      ");
    // The two texts agree in their opening bracket, and the old one ends at index 10, so at most
    // the ten cells from 1 to 10 need writing.
    EXPECT_LE(model.cellsWritten(), 10);
}

TEST(TerminalCells, TheStatusGoesAtTheRightEndOfTheBottomLine) {
    auto screen = FilledScreen([](int, int) { return 0x102030u; });
    struct Case {
        int columns;
        const char* text;
        const char* status;
        const char* shown; // the bottom line's end
    };
    // The long text with its blank takes 16 cells. At 30 columns 14 are left, which hold "l03.pcx
    // (3/71)"; at 20 there are 4, for "/71)"; at 16 there are none and the status is dropped.
    const Case cases[] = {
        {80, "(0, 0) >> ", "wall03.pcx (3/71)", "wall03.pcx (3/71)"},
        // One blank cell kept after the text; the start of the status cut.
        {30, "(1000, 1000) >> ", "wall03.pcx (3/71)", "(1000, 1000) >> l03.pcx (3/71)"},
        {20, "(1000, 1000) >> ", "wall03.pcx (3/71)", "(1000, 1000) >> /71)"},
        {16, "(1000, 1000) >> ", "wall03.pcx (3/71)", "(1000, 1000) >> "},
        // A UTF-8 character is one cell of "?"; control characters too.
        {80, "(0, 0)", "caf\xc3\xa9\x1b.pcx", "caf??.pcx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        SetText(*screen, c.text);
        TerminalCells cells;
        ScreenToCells(*screen, LayOutTerminal(c.columns, 24), cells, c.status);
        std::string line;
        for (int column = 0; column < c.columns; ++column) {
            const TerminalCell& cell =
                cells.cells[static_cast<std::size_t>(23 * c.columns + column)];
            // A cell without a character has the glyph NUL, which is read as a space so that the
            // line can be compared as text.
            line += cell.glyph == '\0' ? ' ' : cell.glyph;
        }
        std::string end = c.shown;
        EXPECT_EQ(line.substr(line.size() - end.size()), end);
        const TerminalCell& last = cells.cells.back();
        // An expected end in a space is the case with no room for the status, so the last cell's
        // colours are not checked there.
        if (end.back() != ' ') {
            EXPECT_EQ(last.foreground, kTextInk);
            EXPECT_EQ(last.background, kTextPaper);
        }
    }
}

TEST(XtermColours, NearestOfTheCubeOrTheGreyRamp) {
    // Cube entries are 16 + 36r + 6g + b, with levels 00, 5F, 87, AF, D7 and FF; greys are 232 + i
    // with the value 8 + 10i. So 5F87AF is 16 + 36 + 12 + 3 = 67, and 808080 is 128 = 8 + 120,
    // entry 244. 040404 is as far from black as from 080808, and the cube's 16 is expected.
    const std::pair<std::uint32_t, int> cases[] = {
        {0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x00FF00, 46},  {0x0000FF, 21},
        {0x808080, 244}, {0x080808, 232}, {0xEEEEEE, 255}, {0x1E1E1E, 234}, {0x5F87AF, 67},
        {0xC03020, 130}, {0x2F2F2F, 236}, {0x5F5F00, 58},  {0xC0C0C0, 250}, {0x040404, 16},
    };
    for (auto [rgb, index] : cases) {
        EXPECT_EQ(NearestXtermColour(rgb), index) << std::hex << rgb;
    }
    // Each of the 240 colours is its own nearest.
    for (int i = 16; i < 256; ++i) {
        // This can hold because no colour is in both parts: the greys run 8, 18, up to 238 and
        // meet none of the cube's levels.
        EXPECT_EQ(NearestXtermColour(XtermColour(i)), i) << i;
    }
    // Against a search of all 240 by distance, over a spread of colours.
    for (std::uint32_t rgb = 0; rgb < 0x1000000; rgb += 0x010305 * 7 + 0x0B0000) {
        int best = 16;
        // Negative means that nothing has been measured yet, so the first colour is taken whatever
        // its distance.
        long bestDistance = -1;
        for (int i = 16; i < 256; ++i) {
            std::uint32_t c = XtermColour(i);
            long d = 0;
            for (int shift : {16, 8, 0}) {
                long diff = static_cast<long>((rgb >> shift) & 0xFF) -
                            static_cast<long>((c >> shift) & 0xFF);
                d += diff * diff;
            }
            if (bestDistance < 0 || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        // The distances are compared and not the indices, because two colours can be equally near
        // and either one is then a right answer.
        std::uint32_t found = XtermColour(NearestXtermColour(rgb));
        long d = 0;
        for (int shift : {16, 8, 0}) {
            long diff = static_cast<long>((rgb >> shift) & 0xFF) -
                        static_cast<long>((found >> shift) & 0xFF);
            d += diff * diff;
        }
        EXPECT_EQ(d, bestDistance) << std::hex << rgb << " gave " << NearestXtermColour(rgb)
                                   << " not " << std::dec << best;
    }
}

TEST(TerminalCells, In256ColoursEachCellHoldsTheColourShown) {
    // Neither colour is in the palette, so each must change on its way into a cell. C03020 goes to
    // the levels AF, 5F, 00, which is entry 130, and 2040E0 to 00, 5F, D7.
    auto screen = FilledScreen([](int x, int) { return x < 160 ? 0xC03020u : 0x2040E0u; });
    SetText(*screen, "(0, 0)");
    Rendered r;
    ScreenToCells(*screen, LayOutTerminal(60, 20), r.cells, {}, TerminalColours::Xterm256);
    AppendCellChanges(r.cells, nullptr, r.bytes);
    // "8;2;" is part of both 38;2; and 48;2;, so this one search rules out 24-bit colours for
    // foreground and background alike.
    EXPECT_EQ(r.bytes.find("8;2;"), std::string::npos);
    EXPECT_NE(r.bytes.find("48;5;130m"), std::string::npos);
    TerminalModel model = Shown(r);
    const TerminalLayout& l = r.cells.layout;
    // The cells must hold the palette's colour and not the screen's, so that comparing two frames
    // compares what the terminal really shows.
    EXPECT_EQ(model.at(l.pictureTop, l.pictureLeft).background, 0xAF5F00u);
    EXPECT_EQ(model.at(l.pictureTop, l.pictureLeft + l.pictureColumns - 1).background, 0x005FD7u);
    EXPECT_EQ(model.at(19, l.textLeft).foreground, XtermColour(250)); // the text's light grey
}

} // namespace
} // namespace platform
