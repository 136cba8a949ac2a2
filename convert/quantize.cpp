// The 256 colours are chosen in three steps. A histogram counts the
// picture's colours at the precision the VGA shows them (6 bits a
// component), keeping the exact mean of the pixels in each of its cells.
// The occupied cells are then cut, box by box, the way that removes the
// most squared error (a variance-minimising median cut), into 256 groups,
// and a few rounds of k-means move every group's colour to the mean of the
// cells nearest it. Each colour is finally rounded to the 6-bit level the
// table can show, and every pixel takes the nearest of those.
#include "convert/quantize.h"

#include "pcx/pcx_memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kLevels = 64; // levels of a 6-bit component
constexpr std::int32_t kCells = kLevels * kLevels * kLevels;
constexpr int kColours = 256;
constexpr int kRefineRounds = 8;
constexpr std::uint16_t kNotFound = 0xFFFF;
constexpr std::int32_t kFewQueries = 16384;

// The 8-bit intensity the DAC shows for a 6-bit level (its output is
// proportional to level / 63). Its top six bits are the level again, so
// the palette entry can hold it as is.
constexpr int Shown(int level) {
    return (level * 255 + 31) / 63;
}
constexpr bool EveryLevelKeepsItsTopBits() {
    for (int level = 0; level < kLevels; ++level) {
        if (Shown(level) >> 2 != level) {
            return false;
        }
    }
    return true;
}
static_assert(EveryLevelKeepsItsTopBits());

int LevelOf(float v) {
    int level = static_cast<int>(v * (63.0f / 255.0f) + 0.5f);
    return std::clamp(level, 0, 63);
}

constexpr std::int32_t CellOf(int r, int g, int b) {
    return ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
}

int CellCoordinate(std::int32_t cell, int axis) {
    return (cell >> (12 - 6 * axis)) & 63;
}

// The middle of the four 8-bit values a cell holds on one axis.
float CellCentre(std::int32_t cell, int axis) {
    return static_cast<float>(4 * CellCoordinate(cell, axis)) + 1.5f;
}

// One histogram cell: its pixels, and the sums of the two low bits of each
// component that the cell's coordinates drop, which give the exact mean.
// Even a 32767 x 32767 picture fits: 3 x 2^30 < 2^32.
struct TCell {
    std::uint32_t count;
    std::uint32_t low[3];
};

// One occupied cell, as the clustering sees it.
struct TSample {
    float colour[3];
    std::uint32_t count;
    std::int32_t cell;
    byte group;
};

// Weighted sums of a set of samples, from which its squared error follows.
struct TSums {
    double weight;
    double sum[3];
    double sumOfSquares;
};

void Add(TSums* s, const TSample& x) {
    const double w = x.count;
    s->weight += w;
    for (int k = 0; k < 3; ++k) {
        s->sum[k] += w * x.colour[k];
        s->sumOfSquares += w * x.colour[k] * x.colour[k];
    }
}

void Add(TSums* s, const TSums& t) {
    s->weight += t.weight;
    for (int k = 0; k < 3; ++k) {
        s->sum[k] += t.sum[k];
    }
    s->sumOfSquares += t.sumOfSquares;
}

// The squared error of a set about its mean.
double SquaredError(const TSums& s) {
    if (s.weight <= 0) {
        return 0;
    }
    double squaredSum = 0;
    for (double v : s.sum) {
        squaredSum += v * v;
    }
    return std::max(0.0, s.sumOfSquares - squaredSum / s.weight);
}

struct TBox {
    std::int32_t begin;
    std::int32_t end;
    TSums sums;
};

struct TSplit {
    int axis;
    int at; // cell coordinate where the upper part begins
    double error;
};

// The cut of a box, along one of the three axes at a cell boundary, that
// leaves the least squared error in its two parts.
TSplit BestSplit(const TSample* samples, const TBox& box) {
    TSplit best{-1, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        TSums bins[kLevels] = {};
        for (std::int32_t i = box.begin; i < box.end; ++i) {
            Add(&bins[CellCoordinate(samples[i].cell, axis)], samples[i]);
        }
        TSums below = {};
        for (int at = 1; at < kLevels; ++at) {
            Add(&below, bins[at - 1]);
            if (below.weight <= 0 || below.weight >= box.sums.weight) {
                continue;
            }
            TSums above = box.sums;
            above.weight -= below.weight;
            for (int k = 0; k < 3; ++k) {
                above.sum[k] -= below.sum[k];
            }
            above.sumOfSquares -= below.sumOfSquares;
            const double error = SquaredError(below) + SquaredError(above);
            if (best.axis < 0 || error < best.error) {
                best = TSplit{axis, at, error};
            }
        }
    }
    return best;
}

TSums SumsOf(const TSample* samples, std::int32_t begin, std::int32_t end) {
    TSums s = {};
    for (std::int32_t i = begin; i < end; ++i) {
        Add(&s, samples[i]);
    }
    return s;
}

// Cuts the samples into at most kColours boxes, always cutting the box
// with the most squared error. Returns the number of boxes.
int CutBoxes(TSample* samples, std::int32_t count, TBox* boxes) {
    int boxCount = 1;
    boxes[0] = TBox{0, count, SumsOf(samples, 0, count)};
    while (boxCount < kColours) {
        int worst = -1;
        double worstError = 0;
        for (int i = 0; i < boxCount; ++i) {
            const double error = SquaredError(boxes[i].sums);
            if (boxes[i].end - boxes[i].begin > 1 && (worst < 0 || error > worstError)) {
                worst = i;
                worstError = error;
            }
        }
        if (worst < 0) {
            break; // every box holds one cell
        }
        TBox& box = boxes[worst];
        const TSplit split = BestSplit(samples, box);
        TSample* middle =
            std::partition(samples + box.begin, samples + box.end, [&](const TSample& s) {
                return CellCoordinate(s.cell, split.axis) < split.at;
            });
        const auto cut = static_cast<std::int32_t>(middle - samples);
        boxes[boxCount] = TBox{cut, box.end, SumsOf(samples, cut, box.end)};
        box = TBox{box.begin, cut, SumsOf(samples, box.begin, cut)};
        ++boxCount;
    }
    return boxCount;
}

// The nearest of a set of colours to a query, found from a starting guess
// h: no colour farther than d(q, h) + d(q, best) from h can be nearer than
// the best so far (the triangle inequality), so the search walks the other
// colours in their order of distance from h and stops there. A good guess
// (the colour a sample had last round, or the previous pixel's) makes the
// walk short. Ties go to the lowest index, so the answer does not depend on
// the guess.
struct TNearest {
    int count;
    // Building the walk costs 256 x 256 distances and sorts; for a few
    // thousand queries trying every colour is cheaper, and finds the same.
    bool walk;
    const float (*colours)[3];
    byte order[kColours][kColours]; // for each colour, all by distance from it
    float gap[kColours][kColours];  // those distances
};

float Distance(const float a[3], const float b[3]) {
    const float dr = a[0] - b[0];
    const float dg = a[1] - b[1];
    const float db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// The bits of a float and back (std::bit_cast, which not every C++20
// library has yet).
std::uint32_t FloatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
float BitsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void PrepareNearest(TNearest* n, const float (*colours)[3], int count, bool walk) {
    n->count = count;
    n->walk = walk;
    n->colours = colours;
    for (int from = 0; walk && from < count; ++from) {
        // Sorted as one integer a colour: the bits of a positive float
        // order as its value does, and the index below them breaks ties.
        std::uint64_t keys[kColours];
        for (int i = 0; i < count; ++i) {
            const float d = Distance(colours[from], colours[i]);
            keys[i] = (std::uint64_t{FloatBits(d)} << 8) | std::uint64_t(i);
        }
        std::sort(keys, keys + count);
        for (int i = 0; i < count; ++i) {
            const int to = static_cast<int>(keys[i] & 0xFF);
            n->order[from][i] = static_cast<byte>(to);
            n->gap[from][i] = std::sqrt(BitsFloat(static_cast<std::uint32_t>(keys[i] >> 8)));
        }
    }
}

int FindNearest(const TNearest* n, const float q[3], int guess) {
    // Rounding in the square roots is covered by a small margin: it can
    // only make the walk a little longer.
    constexpr float kMargin = 1.0f / 64;
    int best = guess;
    float bestSquared = Distance(q, n->colours[guess]);
    if (!n->walk) {
        for (int i = 0; i < n->count; ++i) {
            const float d = Distance(q, n->colours[i]);
            if (d < bestSquared || (d == bestSquared && i < best)) {
                best = i;
                bestSquared = d;
            }
        }
        return best;
    }
    const float fromGuess = std::sqrt(bestSquared);
    float bestDistance = fromGuess;
    for (int k = 0; k < n->count; ++k) {
        if (n->gap[guess][k] > fromGuess + bestDistance + kMargin) {
            break;
        }
        const int i = n->order[guess][k];
        const float d = Distance(q, n->colours[i]);
        if (d < bestSquared || (d == bestSquared && i < best)) {
            best = i;
            bestSquared = d;
            bestDistance = std::sqrt(d);
        }
    }
    return best;
}

// Moves every colour to the mean of the samples nearest it, a few times,
// or until hardly any sample changes its colour.
void Refine(TSample* samples, std::int32_t count, float (*colours)[3], int colourCount,
            TNearest* nearest) {
    for (int round = 0; round < kRefineRounds; ++round) {
        PrepareNearest(nearest, colours, colourCount, count > kFewQueries);
        TSums sums[kColours] = {};
        std::int32_t moved = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            TSample& s = samples[i];
            const int group = FindNearest(nearest, s.colour, s.group);
            if (group != s.group) {
                ++moved;
                s.group = static_cast<byte>(group);
            }
            Add(&sums[group], s);
        }
        for (int c = 0; c < colourCount; ++c) {
            if (sums[c].weight > 0) {
                for (int k = 0; k < 3; ++k) {
                    colours[c][k] = static_cast<float>(sums[c].sum[k] / sums[c].weight);
                }
            }
        }
        if (moved <= count / 1000) {
            break;
        }
    }
}

// The whole picture's colours, counted. Pixels that a short line does not
// store are black.
void CountColours(const TPlanes* p, TCell* cells) {
    const std::int32_t stored = std::min(p->width, p->bytesPerLine);
    for (std::int32_t y = 0; y < p->height; ++y) {
        const byte* r = PlaneLine(p, y, 0);
        const byte* g = PlaneLine(p, y, 1);
        const byte* b = PlaneLine(p, y, 2);
        for (std::int32_t x = 0; x < stored; ++x) {
            TCell& cell = cells[CellOf(r[x], g[x], b[x])];
            ++cell.count;
            cell.low[0] += r[x] & 3u;
            cell.low[1] += g[x] & 3u;
            cell.low[2] += b[x] & 3u;
        }
        cells[0].count += static_cast<std::uint32_t>(p->width - stored);
    }
}

// One occupied cell as a sample: its exact mean from its pixels and the
// sums of their low bits.
void MakeSample(std::int32_t cell, std::uint32_t count, const std::uint32_t low[3], TSample* s) {
    for (int axis = 0; axis < 3; ++axis) {
        const double mean =
            4.0 * CellCoordinate(cell, axis) + static_cast<double>(low[axis]) / count;
        s->colour[axis] = static_cast<float>(mean);
    }
    s->count = count;
    s->cell = cell;
    s->group = 0;
}

std::int32_t CollectSamples(const TCell* cells, TSample* samples) {
    std::int32_t count = 0;
    for (std::int32_t cell = 0; cell < kCells; ++cell) {
        const TCell& c = cells[cell];
        if (c.count != 0) {
            MakeSample(cell, c.count, c.low, &samples[count++]);
        }
    }
    return count;
}

// A small picture's samples without the histogram, whose clearing and scan
// would cost far more than the picture: each stored pixel becomes a key,
// its cell above the two low bits of each component, the keys are sorted
// (by radix, 12 bits a pass), and each run of one cell is summed into one
// sample, the short lines' black pixels joining cell 0. The samples come
// out in ascending cell order, as the scan of the histogram gives them,
// with the same counts and sums, so the same means. `keys` holds
// SparseKeys(p) words.
constexpr std::int32_t kRadix = 1 << 12;

std::int32_t SparseKeys(std::int64_t pixels) {
    return static_cast<std::int32_t>(2 * pixels) + kRadix;
}

std::int32_t CountSparse(const TPlanes* p, std::uint32_t* keys, TSample* samples) {
    const std::int32_t stored = std::min(p->width, p->bytesPerLine);
    std::int32_t n = 0;
    for (std::int32_t y = 0; y < p->height; ++y) {
        const byte* r = PlaneLine(p, y, 0);
        const byte* g = PlaneLine(p, y, 1);
        const byte* b = PlaneLine(p, y, 2);
        for (std::int32_t x = 0; x < stored; ++x) {
            const auto low =
                static_cast<std::uint32_t>(((r[x] & 3) << 4) | ((g[x] & 3) << 2) | (b[x] & 3));
            keys[n++] = (static_cast<std::uint32_t>(CellOf(r[x], g[x], b[x])) << 6) | low;
        }
    }
    std::uint32_t* spare = keys + n;
    std::uint32_t* starts = spare + n;
    for (int shift : {0, 12}) {
        std::uint32_t* from = shift == 0 ? keys : spare;
        std::uint32_t* to = shift == 0 ? spare : keys;
        std::fill(starts, starts + kRadix, 0u);
        for (std::int32_t i = 0; i < n; ++i) {
            ++starts[(from[i] >> shift) & (kRadix - 1)];
        }
        std::uint32_t at = 0;
        for (std::int32_t d = 0; d < kRadix; ++d) {
            const std::uint32_t c = starts[d];
            starts[d] = at;
            at += c;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            to[starts[(from[i] >> shift) & (kRadix - 1)]++] = from[i];
        }
    }
    std::int32_t count = 0;
    std::int32_t cell = -1;
    std::uint32_t pixels = 0;
    std::uint32_t low[3] = {};
    if (p->width > stored && p->height > 0) {
        cell = 0;
        pixels =
            static_cast<std::uint32_t>(p->width - stored) * static_cast<std::uint32_t>(p->height);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t key = keys[i];
        const auto keyCell = static_cast<std::int32_t>(key >> 6);
        if (keyCell != cell) {
            if (cell >= 0) {
                MakeSample(cell, pixels, low, &samples[count++]);
            }
            cell = keyCell;
            pixels = 0;
            low[0] = low[1] = low[2] = 0;
        }
        ++pixels;
        low[0] += (key >> 4) & 3;
        low[1] += (key >> 2) & 3;
        low[2] += key & 3;
    }
    if (cell >= 0) {
        MakeSample(cell, pixels, low, &samples[count++]);
    }
    return count;
}

// The colours as the table shows them, into the palette and as floats for
// the search.
void ShownColours(const float (*colours)[3], int count, TPalette* pal, float (*shown)[3]) {
    pal->count = kColours;
    for (int i = 0; i < kColours; ++i) {
        pal->entries[i] = TColor{0, 0, 0};
    }
    for (int i = 0; i < count; ++i) {
        byte v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = static_cast<byte>(Shown(LevelOf(colours[i][k])));
            shown[i][k] = v[k];
        }
        pal->entries[i] = TColor{v[0], v[1], v[2]};
    }
}

void MapNearest(const TPlanes* p, const std::uint16_t* lookup, phbyte out) {
    const std::int32_t stored = std::min(p->width, p->bytesPerLine);
    // Only a short line's black pixels make cell 0 occupied; otherwise its
    // entry may never have been set.
    const auto black = stored < p->width ? static_cast<byte>(lookup[0]) : byte{0};
    for (std::int32_t y = 0; y < p->height; ++y) {
        const byte* r = PlaneLine(p, y, 0);
        const byte* g = PlaneLine(p, y, 1);
        const byte* b = PlaneLine(p, y, 2);
        phbyte row = out + static_cast<std::int64_t>(y) * p->width;
        for (std::int32_t x = 0; x < stored; ++x) {
            row[x] = static_cast<byte>(lookup[CellOf(r[x], g[x], b[x])]);
        }
        for (std::int32_t x = stored; x < p->width; ++x) {
            row[x] = black;
        }
    }
}

// Floyd-Steinberg error diffusion, the lines taken left to right and right
// to left in turn. The errors are kept in sixteenths. A colour the
// picture itself does not hold is looked up from the centre of its cell
// and remembered.
// The errors of two lines, with a column to spare at either end.
std::int32_t ErrorSpan(const TPlanes* p) {
    return (p->width + 2) * 3;
}

void MapDiffused(const TPlanes* p, const TNearest* nearest, const float (*shown)[3],
                 std::uint16_t* lookup, std::int32_t* errors, phbyte out) {
    const std::int32_t span = ErrorSpan(p);
    std::memset(errors, 0, 2 * span * sizeof(std::int32_t));
    std::int32_t* current = errors;
    std::int32_t* next = errors + span;
    int previous = 0;
    for (std::int32_t y = 0; y < p->height; ++y) {
        const byte* line[3] = {PlaneLine(p, y, 0), PlaneLine(p, y, 1), PlaneLine(p, y, 2)};
        phbyte row = out + static_cast<std::int64_t>(y) * p->width;
        const bool rightwards = (y & 1) == 0;
        const int step = rightwards ? 1 : -1;
        for (std::int32_t i = 0; i < p->width; ++i) {
            const std::int32_t x = rightwards ? i : p->width - 1 - i;
            std::int32_t* here = current + (x + 1) * 3;
            int colour[3];
            for (int k = 0; k < 3; ++k) {
                const int stored = x < p->bytesPerLine ? line[k][x] : 0;
                colour[k] = std::clamp(stored + ((here[k] + 8) >> 4), 0, 255);
            }
            const std::int32_t cell = CellOf(colour[0], colour[1], colour[2]);
            if (lookup[cell] == kNotFound) {
                const float centre[3] = {CellCentre(cell, 0), CellCentre(cell, 1),
                                         CellCentre(cell, 2)};
                lookup[cell] = static_cast<std::uint16_t>(FindNearest(nearest, centre, previous));
            }
            const int index = lookup[cell];
            previous = index;
            row[x] = static_cast<byte>(index);
            for (int k = 0; k < 3; ++k) {
                const int error = colour[k] - static_cast<int>(shown[index][k]);
                here[3 * step + k] += error * 7;
                next[(x + 1 - step) * 3 + k] += error * 3;
                next[(x + 1) * 3 + k] += error * 5;
                next[(x + 1 + step) * 3 + k] += error;
            }
        }
        std::swap(current, next);
        std::memset(next, 0, span * sizeof(std::int32_t));
    }
}

// The working memory, obtained together so that a shortage is seen before
// any work is done: the histogram, the occupied cells, the colour search,
// the colour each cell of the histogram is shown with, and for error
// diffusion the errors of two lines.
struct TWork {
    TCell* cells;
    std::uint32_t* keys;
    TSample* samples;
    TNearest* nearest;
    std::uint16_t* lookup;
    std::int32_t* errors;
};

void Release(TWork* w) {
    PCXRelease(w->cells);
    PCXRelease(w->keys);
    PCXRelease(w->samples);
    PCXRelease(w->nearest);
    PCXRelease(w->lookup);
    PCXRelease(w->errors);
}

// Every occupied cell holds a stored pixel or, when lines are short, their
// black, so a picture occupies no more cells than it has pixels: the
// samples are sized for that or the whole cube, whichever is less, and the
// picture is not read twice to count them first. A picture counted
// without the histogram has its pixels' keys instead.
bool Obtain(TWork* w, const TPlanes* p, TQuantize how, bool sparse) {
    const std::int64_t pixels = std::int64_t{p->width} * std::max(p->height, 0);
    const auto most = static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, 1, kCells));
    w->cells =
        sparse ? nullptr : static_cast<TCell*>(PCXAllocate(kCells * std::int32_t{sizeof(TCell)}));
    w->keys = sparse ? static_cast<std::uint32_t*>(
                           PCXAllocate(SparseKeys(pixels) * std::int32_t{sizeof(std::uint32_t)}))
                     : nullptr;
    w->samples = static_cast<TSample*>(PCXAllocate(most * std::int32_t{sizeof(TSample)}));
    w->nearest = static_cast<TNearest*>(PCXAllocate(std::int32_t{sizeof(TNearest)}));
    w->lookup =
        static_cast<std::uint16_t*>(PCXAllocate(kCells * std::int32_t{sizeof(std::uint16_t)}));
    w->errors = nullptr;
    bool complete = (sparse ? w->keys != nullptr : w->cells != nullptr) && w->samples != nullptr &&
                    w->nearest != nullptr && w->lookup != nullptr;
    if (how == kQuantizeDiffuse) {
        const std::int32_t size = 2 * ErrorSpan(p) * std::int32_t{sizeof(std::int32_t)};
        w->errors = static_cast<std::int32_t*>(PCXAllocate(size));
        complete = complete && w->errors != nullptr;
    }
    if (!complete) {
        Release(w);
    }
    return complete;
}

} // namespace

bool QuantizeRGB(const TPlanes* p, TQuantize how, phbyte out, TPalette* pal) {
    return QuantizeRGBCounted(p, how, kCountByPicture, out, pal);
}

bool QuantizeRGBCounted(const TPlanes* p, TQuantize how, TColourCount counting, phbyte out,
                        TPalette* pal) {
    const std::int64_t pixels = std::int64_t{p->width} * std::max(p->height, 0);
    const bool sparse = counting == kCountByPicture ? pixels <= kQuantizeSparsePixels
                                                    : counting == kCountSparse && pixels <= kCells;
    TWork work;
    if (!Obtain(&work, p, how, sparse)) {
        return false;
    }
    std::int32_t occupied;
    if (sparse) {
        occupied = CountSparse(p, work.keys, work.samples);
    } else {
        std::memset(work.cells, 0, kCells * sizeof(TCell));
        CountColours(p, work.cells);
        occupied = CollectSamples(work.cells, work.samples);
    }
    TSample* samples = work.samples;

    TBox boxes[kColours];
    const int count = CutBoxes(samples, occupied, boxes);
    float colours[kColours][3];
    for (int b = 0; b < count; ++b) {
        for (int k = 0; k < 3; ++k) {
            colours[b][k] = static_cast<float>(boxes[b].sums.sum[k] / boxes[b].sums.weight);
        }
        for (std::int32_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            samples[i].group = static_cast<byte>(b);
        }
    }
    Refine(samples, occupied, colours, count, work.nearest);

    float shown[kColours][3];
    ShownColours(colours, count, pal, shown);
    // Every occupied cell is looked up once below, and diffusion looks up
    // at most one more cell a pixel.
    const std::int64_t queries = occupied + (how == kQuantizeDiffuse ? pixels : 0);
    PrepareNearest(work.nearest, shown, count, queries > kFewQueries);
    // Mapping by nearest colour meets only the occupied cells, set below;
    // diffusion can carry a pixel into any cell.
    if (how == kQuantizeDiffuse || !sparse) {
        std::fill(work.lookup, work.lookup + kCells, kNotFound);
    }
    for (std::int32_t i = 0; i < occupied; ++i) {
        work.lookup[samples[i].cell] = static_cast<std::uint16_t>(
            FindNearest(work.nearest, samples[i].colour, samples[i].group));
    }

    if (how == kQuantizeDiffuse) {
        MapDiffused(p, work.nearest, shown, work.lookup, work.errors, out);
    } else {
        MapNearest(p, work.lookup, out);
    }
    Release(&work);
    return true;
}
