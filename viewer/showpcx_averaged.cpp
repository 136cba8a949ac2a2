// Shrunk views drawn with a box filter: each screen pixel shows the mean
// colour of the block of picture pixels it covers, in the nearest entry of
// the screen's colour table. The blocks along each axis are given by their
// edges: screen column i covers picture columns edges[i] to edges[i + 1] - 1.
// A picture row is read once: the colours of each block's run of pixels in
// it are added in one word (three 21-bit sums), and those words added down
// the rows of the block; the mean is then one multiplication a component.
#include "mode13/mode13.h"
#include "viewer/screen_colours.h"
#include "viewer/showpcx.h"

namespace {

constexpr int kMostScreenHeight = kMostScreenWidth;
constexpr std::uint64_t kField = (std::uint64_t{1} << 21) - 1;
// The most pixels whose colours add up in one 21-bit sum: 2^21 / 255.
constexpr std::int32_t kMostPackedPixels = 8224;

std::int32_t columnEdges[kMostScreenWidth + 1];
std::int32_t rowEdges[kMostScreenHeight + 1];
// A block row's colour sums by picture column, from the window's left.
constexpr std::int32_t kMostColumns = 32768;
std::uint64_t columnSums[kMostColumns];
std::uint64_t runningSums[kMostColumns + 1];
std::uint64_t inverse[kMostScreenWidth + 1];
byte drawnRow[kMostScreenWidth];

// 2^32 / n, rounded up, so that (s x inverse) >> 32 is s / n for the
// sums of colours met here.
std::uint64_t Inverse(std::int64_t n) {
    return (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(n) + 1;
}

std::int32_t Widest(const std::int32_t* edges, int count) {
    std::int32_t most = 0;
    for (int i = 0; i < count; ++i) {
        std::int32_t w = edges[i + 1] - edges[i];
        most = w > most ? w : most;
    }
    return most;
}

// The block's mean colour in its nearest entry, from its component sums.
byte MeanEntry(const TScreenColours* colours, std::uint64_t red, std::uint64_t green,
               std::uint64_t blue, std::uint64_t inv) {
    return colours->nearest[(((red * inv) >> 34) << 12) | (((green * inv) >> 34) << 6) |
                            ((blue * inv) >> 34)];
}

// The shift that divides by 4 x n (a 6-bit cell from a sum of n 8-bit
// colours) when n is a power of two; -1 otherwise.
int ShiftFor(std::int32_t n) {
    if (n <= 0 || (n & (n - 1)) != 0) {
        return -1;
    }
    int shift = 2;
    while (n > 1) {
        n >>= 1;
        ++shift;
    }
    return shift;
}

// Blocks of up to 64 pixels find their mean's 6-bit cell in a table, one
// a block size, filled the first time a view has blocks of that size:
// cellTables + CellTableAt(n) holds, for each sum s of n colours, the cell
// MeanEntry would give.
constexpr std::int32_t kMostTabledPixels = 64;
constexpr std::int32_t CellTableAt(std::int32_t n) {
    return 255 * n * (n - 1) / 2 + (n - 1);
}
byte cellTables[CellTableAt(kMostTabledPixels + 1)];
bool cellTableFilled[kMostTabledPixels + 1];
const byte* cellsFor[kMostTabledPixels + 1];

const byte* CellTable(std::int32_t n) {
    byte* table = cellTables + CellTableAt(n);
    if (!cellTableFilled[n]) {
        const std::uint64_t inv = Inverse(n);
        for (std::uint64_t s = 0; s <= 255 * static_cast<std::uint64_t>(n); ++s) {
            table[s] = static_cast<byte>((s * inv) >> 34);
        }
        cellTableFilled[n] = true;
    }
    return table;
}

// Whether every block of the row is `width` columns wide, given that the
// first one is and the rest are no wider.
bool EvenBlocks(int columns, std::int32_t width) {
    return columnEdges[columns] - columnEdges[0] == std::int32_t{columns} * width;
}

// Eight pixels of a row as one word, the first in the low byte. Written
// byte by byte so that it means the same on any machine; the compiler
// makes it one load where the byte order allows.
std::uint64_t EightPixels(const byte* p) {
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
           std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
           std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

// The colour of the pixel in byte k of eight.
inline std::uint64_t ColourOf(const std::uint64_t* packed, std::uint64_t pixels, int k) {
    return packed[(pixels >> (8 * k)) & 0xff];
}

// runningSums[x] for x from 0 to span: the colours of the block row's
// first x picture columns, added down its `height` rows from `source`.
// Blocks of up to three rows (the usual ones) add in registers, their
// pixels read eight at a time; taller ones through columnSums.
void SumAlongTheRow(const byte* source, std::int64_t stride, std::int32_t height, std::int32_t span,
                    const std::uint64_t* packed) {
    std::uint64_t running = 0;
    runningSums[0] = 0;
    const byte* r0 = source;
    const byte* r1 = source + stride;
    const byte* r2 = source + 2 * stride;
    std::int32_t x = 0;
    if (height == 1) {
        for (; x + 8 <= span; x += 8) {
            const std::uint64_t p0 = EightPixels(r0 + x);
            for (int k = 0; k < 8; ++k) {
                running += ColourOf(packed, p0, k);
                runningSums[x + k + 1] = running;
            }
        }
        for (; x < span; ++x) {
            running += packed[r0[x]];
            runningSums[x + 1] = running;
        }
    } else if (height == 2) {
        for (; x + 8 <= span; x += 8) {
            const std::uint64_t p0 = EightPixels(r0 + x);
            const std::uint64_t p1 = EightPixels(r1 + x);
            for (int k = 0; k < 8; ++k) {
                running += ColourOf(packed, p0, k) + ColourOf(packed, p1, k);
                runningSums[x + k + 1] = running;
            }
        }
        for (; x < span; ++x) {
            running += packed[r0[x]] + packed[r1[x]];
            runningSums[x + 1] = running;
        }
    } else if (height == 3) {
        for (; x + 8 <= span; x += 8) {
            const std::uint64_t p0 = EightPixels(r0 + x);
            const std::uint64_t p1 = EightPixels(r1 + x);
            const std::uint64_t p2 = EightPixels(r2 + x);
            for (int k = 0; k < 8; ++k) {
                running +=
                    ColourOf(packed, p0, k) + ColourOf(packed, p1, k) + ColourOf(packed, p2, k);
                runningSums[x + k + 1] = running;
            }
        }
        for (; x < span; ++x) {
            running += packed[r0[x]] + packed[r1[x]] + packed[r2[x]];
            runningSums[x + 1] = running;
        }
    } else {
        for (x = 0; x < span; ++x) {
            columnSums[x] = packed[r0[x]] + packed[r1[x]];
        }
        for (std::int32_t k = 2; k < height; ++k) {
            const byte* row = source + k * stride;
            for (x = 0; x < span; ++x) {
                columnSums[x] += packed[row[x]];
            }
        }
        for (x = 0; x < span; ++x) {
            running += columnSums[x];
            runningSums[x + 1] = running;
        }
    }
}

// The entry for a sum of four pixels' colours (a 2 x 2 block): each field
// divided by 16 is its mean's 6-bit cell.
inline byte EntryOfFour(const TScreenColours* colours, std::uint64_t sum) {
    return colours->nearest[(((sum & kField) >> 4) << 12) | ((((sum >> 21) & kField) >> 4) << 6) |
                            ((sum >> 42) >> 4)];
}

// A row of 2 x 2 blocks (shrunk by 2) from the two picture rows at
// `source`: each block's four colours added straight into its sum.
void DrawPairsOfRows(const byte* source, std::int64_t stride, int columns,
                     const TScreenColours* colours, byte* target) {
    const std::uint64_t* packed = colours->packed;
    const byte* r0 = source;
    const byte* r1 = source + stride;
    int i = 0;
    for (; i + 4 <= columns; i += 4) {
        const std::uint64_t p0 = EightPixels(r0 + 2 * i);
        const std::uint64_t p1 = EightPixels(r1 + 2 * i);
        for (int k = 0; k < 4; ++k) {
            target[i + k] = EntryOfFour(
                colours, ColourOf(packed, p0, 2 * k) + ColourOf(packed, p0, 2 * k + 1) +
                             ColourOf(packed, p1, 2 * k) + ColourOf(packed, p1, 2 * k + 1));
        }
    }
    for (; i < columns; ++i) {
        target[i] = EntryOfFour(colours, packed[r0[2 * i]] + packed[r0[2 * i + 1]] +
                                             packed[r1[2 * i]] + packed[r1[2 * i + 1]]);
    }
}

// Sums of pixel colours too large for the packed fields (blocks of more
// than 8224 pixels): one component at a time, block by block.
void DrawWideRow(const TPCX* pcx, const TScreenColours* colours, int j, int columns, byte* target) {
    const std::int64_t stride = PCXStride(pcx);
    const std::int64_t height = rowEdges[j + 1] - rowEdges[j];
    for (int i = 0; i < columns; ++i) {
        std::uint64_t sums[3] = {0, 0, 0};
        for (std::int32_t y = rowEdges[j]; y < rowEdges[j + 1]; ++y) {
            const byte* source = pcx->pbits + y * stride;
            for (std::int32_t x = columnEdges[i]; x < columnEdges[i + 1]; ++x) {
                const std::uint64_t c = colours->packed[source[x]];
                sums[0] += c & kField;
                sums[1] += (c >> 21) & kField;
                sums[2] += c >> 42;
            }
        }
        const std::uint64_t inv = Inverse((columnEdges[i + 1] - columnEdges[i]) * height);
        target[i] = MeanEntry(colours, sums[0], sums[1], sums[2], inv);
    }
}

// Picture rows inside the buffer: the fast loops, with no check a pixel.
// Down each block's rows, the colours of every picture column are added
// (each column on its own, so that the additions do not wait on each
// other), then summed along the row: a block's sum is the difference of
// two of those running sums. The running sums wrap round 64 bits, but each
// difference of them is a block's three fields exactly.
void DrawInside(const TPCX* pcx, const TScreenColours* colours, int columns, int rows,
                std::int16_t atX, std::int16_t atY) {
    const std::int64_t stride = PCXStride(pcx);
    const std::uint64_t* packed = colours->packed;
    const std::int32_t widest = Widest(columnEdges, columns);
    const std::int32_t tallest = Widest(rowEdges, rows);
    const bool wide = std::int64_t{widest} * tallest > kMostPackedPixels;
    const std::int32_t from = columnEdges[0];
    const std::int32_t span = columnEdges[columns] - from;
    // Every block two columns wide: rows of two rows go the short way.
    const bool pairs = columnEdges[1] - columnEdges[0] == 2 && EvenBlocks(columns, 2);
    for (int j = 0; j < rows; ++j) {
        const auto y = static_cast<std::uint16_t>(atY + j);
        byte* frameRow = FrameRow(y);
        byte* target = frameRow != nullptr ? frameRow + atX : drawnRow;
        if (wide) {
            DrawWideRow(pcx, colours, j, columns, target);
        } else {
            const std::int32_t height = rowEdges[j + 1] - rowEdges[j];
            if (height == 2 && pairs) {
                DrawPairsOfRows(pcx->pbits + rowEdges[j] * stride + from, stride, columns, colours,
                                target);
                if (frameRow == nullptr) {
                    PutRowFrom(static_cast<std::uint16_t>(atX), y, drawnRow,
                               static_cast<std::uint16_t>(columns));
                }
                continue;
            }
            SumAlongTheRow(pcx->pbits + rowEdges[j] * stride + from, stride, height, span, packed);
            for (std::int32_t w = 1; w <= widest; ++w) {
                inverse[w] = Inverse(std::int64_t{w} * height);
            }
            const std::int32_t area = columnEdges[1] - columnEdges[0];
            const int shift = ShiftFor(area * height);
            if (shift >= 0 && EvenBlocks(columns, area)) {
                // Blocks of 2^n pixels (shrunk by 2, 4 or 8): the mean's
                // cell is a shift of each sum.
                for (int i = 0; i < columns; ++i) {
                    const std::uint64_t sum = runningSums[(i + 1) * area] - runningSums[i * area];
                    target[i] = colours->nearest[(((sum & kField) >> shift) << 12) |
                                                 ((((sum >> 21) & kField) >> shift) << 6) |
                                                 ((sum >> 42) >> shift)];
                }
            } else if (widest * height <= kMostTabledPixels) {
                for (std::int32_t w = 1; w <= widest; ++w) {
                    cellsFor[w] = CellTable(w * height);
                }
                // Each block starts where the one before ended.
                std::int32_t x0 = 0;
                std::uint64_t before = 0;
                for (int i = 0; i < columns; ++i) {
                    const std::int32_t x1 = columnEdges[i + 1] - from;
                    const std::uint64_t after = runningSums[x1];
                    const std::uint64_t sum = after - before;
                    const byte* cells = cellsFor[x1 - x0];
                    x0 = x1;
                    before = after;
                    target[i] =
                        colours->nearest[(cells[sum & kField] << 12) |
                                         (cells[(sum >> 21) & kField] << 6) | cells[sum >> 42]];
                }
            } else {
                for (int i = 0; i < columns; ++i) {
                    const std::int32_t x0 = columnEdges[i] - from;
                    const std::int32_t x1 = columnEdges[i + 1] - from;
                    const std::uint64_t sum = runningSums[x1] - runningSums[x0];
                    target[i] = MeanEntry(colours, sum & kField, (sum >> 21) & kField, sum >> 42,
                                          inverse[x1 - x0]);
                }
            }
        }
        if (frameRow == nullptr) {
            PutRowFrom(static_cast<std::uint16_t>(atX), y, drawnRow,
                       static_cast<std::uint16_t>(columns));
        }
    }
}

// A header whose stride is shorter than its width may put blocks past the
// buffer: each pixel is checked, and a block is the mean of its pixels
// inside (none: not drawn).
void DrawChecked(const TPCX* pcx, const TScreenColours* colours, int columns, int rows,
                 std::int16_t atX, std::int16_t atY) {
    const std::int64_t stride = PCXStride(pcx);
    const std::int64_t size = PCXBufferSize(&pcx->header);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            std::uint64_t sums[3] = {0, 0, 0};
            std::int64_t count = 0;
            for (std::int32_t y = rowEdges[j]; y < rowEdges[j + 1]; ++y) {
                for (std::int32_t x = columnEdges[i]; x < columnEdges[i + 1]; ++x) {
                    const std::int64_t at = y * stride + x;
                    if (at < size) {
                        const TColor& c = colours->pal.entries[pcx->pbits[at]];
                        sums[0] += c.red;
                        sums[1] += c.green;
                        sums[2] += c.blue;
                        ++count;
                    }
                }
            }
            if (count > 0) {
                PutPixel(static_cast<std::uint16_t>(atX + i), static_cast<std::uint16_t>(atY + j),
                         NearestEntry(colours, static_cast<std::uint32_t>(sums[0] / count),
                                      static_cast<std::uint32_t>(sums[1] / count),
                                      static_cast<std::uint32_t>(sums[2] / count)));
            }
        }
    }
}

// Draws the blocks set in the edge tables.
void DrawBlocks(const TPCX* pcx, const TScreenColours* colours, int columns, int rows,
                std::int16_t atX, std::int16_t atY) {
    if (columns <= 0 || rows <= 0) {
        return;
    }
    const std::int64_t stride = PCXStride(pcx);
    if (stride <= 0) {
        return;
    }
    const std::int64_t lastIndex =
        (std::int64_t{rowEdges[rows]} - 1) * stride + columnEdges[columns] - 1;
    if (lastIndex < PCXBufferSize(&pcx->header)) {
        DrawInside(pcx, colours, columns, rows, atX, atY);
    } else {
        DrawChecked(pcx, colours, columns, rows, atX, atY);
    }
}

// Edges of blocks `shrink` wide from `offset` on, cut at the picture's
// extent, as many as the screen holds; returns how many blocks.
int BlockEdges(std::int32_t* edges, std::int16_t offset, std::int16_t extent, std::int16_t shrink,
               int screen) {
    const std::int32_t left = extent - offset;
    if (left <= 0) {
        return 0;
    }
    const std::int32_t covered = left < std::int32_t{screen} * shrink ? left : screen * shrink;
    const int count = (covered + shrink - 1) / shrink;
    for (int i = 0; i <= count; ++i) {
        const std::int32_t at = i * shrink;
        edges[i] = offset + (at < covered ? at : covered);
    }
    return count;
}

// Edges of `count` blocks spread over `extent` picture pixels.
void SpreadEdges(std::int32_t* edges, std::int32_t extent, int count) {
    for (int i = 0; i <= count; ++i) {
        edges[i] = static_cast<std::int32_t>(std::int64_t{i} * extent / count);
    }
}

} // namespace

void ShowPCXAveraged(const TPCX* pcx, const TScreenColours* colours, std::int16_t left,
                     std::int16_t top, std::int16_t shrink) {
    if (shrink < 2 || shrink > 10 || left < 0 || top < 0) {
        ShowPCX(pcx, left, top, shrink);
        return;
    }
    // The edge tables hold the widest and tallest screens a mode may have.
    const int across = screenWidth < kMostScreenWidth ? screenWidth : kMostScreenWidth;
    const int down = screenHeight < kMostScreenHeight ? screenHeight : kMostScreenHeight;
    const int columns = BlockEdges(columnEdges, left, PCXWidth(pcx), shrink, across);
    const int rows = BlockEdges(rowEdges, top, PCXHeight(pcx), shrink, down);
    DrawBlocks(pcx, colours, columns, rows, 0, 0);
}

TFit FitPicture(const TPCX* pcx, std::int16_t screenW, std::int16_t screenH) {
    const std::int32_t w = PCXWidth(pcx);
    const std::int32_t h = PCXHeight(pcx);
    TFit fit{1, 0, 0, 0, 0};
    if (w <= 0 || h <= 0 || screenW <= 0 || screenH <= 0) {
        return fit;
    }
    if (w <= screenW && h <= screenH) {
        std::int32_t across = screenW / w;
        std::int32_t down = screenH / h;
        std::int32_t e = across < down ? across : down;
        fit.enlarge = static_cast<std::int16_t>(e < 10 ? e : 10);
        fit.width = static_cast<std::int16_t>(w * fit.enlarge);
        fit.height = static_cast<std::int16_t>(h * fit.enlarge);
    } else if (std::int64_t{screenW} * h <= std::int64_t{screenH} * w) {
        // The width is what limits: the picture fills the screen across.
        fit.enlarge = 0;
        fit.width = screenW;
        std::int64_t down = (std::int64_t{h} * screenW * 2 + w) / (2 * std::int64_t{w});
        fit.height = static_cast<std::int16_t>(down < 1 ? 1 : down);
    } else {
        fit.enlarge = 0;
        fit.height = screenH;
        std::int64_t across = (std::int64_t{w} * screenH * 2 + h) / (2 * std::int64_t{h});
        fit.width = static_cast<std::int16_t>(across < 1 ? 1 : across);
    }
    fit.atX = static_cast<std::int16_t>((screenW - fit.width) / 2);
    fit.atY = static_cast<std::int16_t>((screenH - fit.height) / 2);
    return fit;
}

void ShowPCXFitted(const TPCX* pcx, const TScreenColours* colours, const TFit* fit) {
    if (fit->enlarge >= 1) {
        ShowPCXEnlargedAt(pcx, 0, 0, fit->enlarge, fit->atX, fit->atY);
        return;
    }
    if (fit->width <= 0 || fit->height <= 0 || fit->width > kMostScreenWidth ||
        fit->height > kMostScreenHeight || fit->atX < 0 || fit->atY < 0 ||
        fit->atX + fit->width > screenWidth || fit->atY + fit->height > screenHeight) {
        return;
    }
    SpreadEdges(columnEdges, PCXWidth(pcx), fit->width);
    SpreadEdges(rowEdges, PCXHeight(pcx), fit->height);
    DrawBlocks(pcx, colours, fit->width, fit->height, fit->atX, fit->atY);
}
