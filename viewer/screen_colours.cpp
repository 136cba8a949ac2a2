// The screen's colour table for one picture, and the map from colours to
// its nearest entries. The map has a cell for every colour of the VGA's
// 6-bit table; it is filled block by block (8 x 8 x 8 cells), each block
// searching only the entries that can be nearest to some point in it: those
// no further from the block than the one whose furthest point is nearest.
#include "viewer/screen_colours.h"

#include "viewer/showpcx.h"

#include <cstring>

TScreenColours screenColours;

namespace {

constexpr int kEntries = 256;

bool ShowsBlack(const TColor& c) {
    return c.red < 4 && c.green < 4 && c.blue < 4;
}
bool ShowsWhite(const TColor& c) {
    return c.red >= 252 && c.green >= 252 && c.blue >= 252;
}

std::int32_t Distance(const TColor& a, const TColor& b) {
    std::int32_t r = a.red - b.red;
    std::int32_t g = a.green - b.green;
    std::int32_t bl = a.blue - b.blue;
    return r * r + g * g + bl * bl;
}

// A picture the viewer drew as converted: one byte a pixel, rows at the
// stride, every row inside the buffer.
bool OneBytePixels(const TPCX* pcx) {
    const TPCXHeader& h = pcx->header;
    return h.BitsPerPixel == 8 && h.NPlanes == 1 && PCXWidth(pcx) > 0 && PCXHeight(pcx) > 0 &&
           std::int64_t{PCXStride(pcx)} * PCXHeight(pcx) <= PCXBufferSize(&h) &&
           PCXStride(pcx) >= PCXWidth(pcx);
}

// Which pixel values occur in the picture.
void FindUsed(const TPCX* pcx, bool used[kEntries]) {
    std::memset(used, 0, kEntries);
    if (!OneBytePixels(pcx)) {
        for (int v = 0; v < pcx->pal.count && v < kEntries; ++v) {
            used[v] = true;
        }
        return;
    }
    const std::int32_t stride = PCXStride(pcx);
    const int width = PCXWidth(pcx);
    int found = 0;
    // Row by row, until every value has been seen (a photograph's first rows).
    for (int y = 0; y < PCXHeight(pcx) && found < kEntries; ++y) {
        const byte* row = pcx->pbits + std::int64_t{y} * stride;
        for (int x = 0; x < width; ++x) {
            used[row[x]] = true;
        }
        found = 0;
        for (int v = 0; v < kEntries; ++v) {
            found += used[v] ? 1 : 0;
        }
    }
}

// The colour pixel value v shows with the picture's own palette loaded:
// the colour table's mask lets through count - 1 of its bits.
TColor OwnColour(const TPalette& pal, int v) {
    if (pal.count <= 0) {
        return TColor{0, 0, 0};
    }
    return pal.entries[v < pal.count ? v : (v & (pal.count - 1))];
}

// Brightness as the eye sees it, 0 to 255000.
std::int32_t Luma(const TColor& c) {
    return c.red * 299 + c.green * 587 + c.blue * 114;
}
constexpr std::int32_t kDimmest = 255000 / 3;

std::int32_t BrightestLuma(const TPalette& pal, const bool taken[kEntries]) {
    std::int32_t most = 0;
    for (int v = 0; v < kEntries; ++v) {
        if (taken[v] && Luma(pal.entries[v]) > most) {
            most = Luma(pal.entries[v]);
        }
    }
    return most;
}

int FindFree(const bool taken[kEntries]) {
    for (int v = 0; v < kEntries; ++v) {
        if (!taken[v]) {
            return v;
        }
    }
    return -1;
}

// Makes an entry free in a picture that uses them all: of the two closest
// colours, the pixels of the second take the first. Returns the freed one.
int MergeClosestPair(TPCX* pcx, const TPalette& pal, bool taken[kEntries]) {
    int keep = 0;
    int drop = 1;
    std::int32_t best = 1 << 30;
    for (int a = 0; a < kEntries; ++a) {
        for (int b = a + 1; b < kEntries; ++b) {
            std::int32_t d = Distance(pal.entries[a], pal.entries[b]);
            if (d < best) {
                best = d;
                keep = a;
                drop = b;
            }
        }
    }
    const std::int32_t stride = PCXStride(pcx);
    const int width = PCXWidth(pcx);
    for (int y = 0; y < PCXHeight(pcx); ++y) {
        byte* row = pcx->pbits + std::int64_t{y} * stride;
        for (int x = 0; x < width; ++x) {
            if (row[x] == drop) {
                row[x] = static_cast<byte>(keep);
            }
        }
    }
    taken[drop] = false;
    return drop;
}

// Gives the table an entry of colour `c` unless one already shows what
// `shows` tests for, in a free entry or, when `merge` allows, one freed by
// merging; returns that entry, or -1 when none could be had.
int EnsureColour(TPCX* pcx, TPalette& pal, bool taken[kEntries], bool (*shows)(const TColor&),
                 TColor c, bool merge) {
    for (int v = 0; v < kEntries; ++v) {
        if (taken[v] && shows(pal.entries[v])) {
            return v;
        }
    }
    int v = FindFree(taken);
    if (v < 0 && merge && OneBytePixels(pcx)) {
        v = MergeClosestPair(pcx, pal, taken);
    }
    if (v >= 0) {
        pal.entries[v] = c;
        taken[v] = true;
    }
    return v;
}

// The free entries take blends of each pair of the picture's own colours,
// as many evenly spaced steps between the two as the free entries allow
// for every pair; none when there are more pairs than free entries.
void AddBlends(TPalette& pal, const bool own[kEntries], bool taken[kEntries]) {
    int colours[kEntries];
    int n = 0;
    int free = 0;
    for (int v = 0; v < kEntries; ++v) {
        if (own[v]) {
            colours[n++] = v;
        }
        free += taken[v] ? 0 : 1;
    }
    const int pairs = n * (n - 1) / 2;
    if (pairs == 0 || free < pairs) {
        return;
    }
    const int steps = free / pairs;
    int next = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const TColor a = pal.entries[colours[i]];
            const TColor b = pal.entries[colours[j]];
            for (int k = 1; k <= steps; ++k) {
                while (taken[next]) {
                    ++next;
                }
                auto mix = [&](byte x, byte y) {
                    return static_cast<byte>((x * (steps + 1 - k) + y * k + (steps + 1) / 2) /
                                             (steps + 1));
                };
                pal.entries[next] =
                    TColor{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
                taken[next] = true;
            }
        }
    }
}

// Doubled 8-bit coordinates keep the cells' centres whole: cell c of a
// component spans 8-bit values 4c to 4c + 3, its centre 4c + 1.5.
std::int32_t CellCentre(int c) {
    return c * 8 + 3;
}

std::int32_t AxisGap(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v < lo ? lo - v : v > hi ? v - hi : 0;
}
std::int32_t AxisReach(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v - lo > hi - v ? v - lo : hi - v;
}

void FillMap(TScreenColours* colours) {
    std::int32_t entry[kEntries][3];
    for (int v = 0; v < kEntries; ++v) {
        entry[v][0] = colours->pal.entries[v].red * 2;
        entry[v][1] = colours->pal.entries[v].green * 2;
        entry[v][2] = colours->pal.entries[v].blue * 2;
    }
    int candidates[kEntries];
    for (int block = 0; block < 512; ++block) {
        const int base[3] = {(block >> 6) * 8, ((block >> 3) & 7) * 8, (block & 7) * 8};
        std::int32_t lo[3];
        std::int32_t hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = CellCentre(base[a]);
            hi[a] = CellCentre(base[a] + 7);
        }
        std::int64_t nearestReach = INT64_MAX;
        for (int v = 0; v < kEntries; ++v) {
            std::int64_t reach = 0;
            for (int a = 0; a < 3; ++a) {
                std::int64_t r = AxisReach(entry[v][a], lo[a], hi[a]);
                reach += r * r;
            }
            nearestReach = reach < nearestReach ? reach : nearestReach;
        }
        int count = 0;
        for (int v = 0; v < kEntries; ++v) {
            std::int64_t gap = 0;
            for (int a = 0; a < 3; ++a) {
                std::int64_t g = AxisGap(entry[v][a], lo[a], hi[a]);
                gap += g * g;
            }
            if (gap <= nearestReach) {
                candidates[count++] = v;
            }
        }
        // Candidate by candidate over the block's 512 cells, each keeping
        // the nearest so far (the lower entry on a tie).
        std::int32_t best[512];
        byte chosen[512];
        for (int c = 0; c < 512; ++c) {
            best[c] = INT32_MAX;
            chosen[c] = 0;
        }
        for (int k = 0; k < count; ++k) {
            const std::int32_t* e = entry[candidates[k]];
            std::int32_t blue[8];
            for (int b = 0; b < 8; ++b) {
                std::int32_t d = e[2] - CellCentre(base[2] + b);
                blue[b] = d * d;
            }
            for (int r = 0; r < 8; ++r) {
                const std::int32_t dr = e[0] - CellCentre(base[0] + r);
                for (int g = 0; g < 8; ++g) {
                    const std::int32_t dg = e[1] - CellCentre(base[1] + g);
                    const std::int32_t rg = dr * dr + dg * dg;
                    std::int32_t* at = best + (r * 64 + g * 8);
                    byte* which = chosen + (r * 64 + g * 8);
                    for (int b = 0; b < 8; ++b) {
                        const std::int32_t d = rg + blue[b];
                        const bool nearer = d < at[b];
                        at[b] = nearer ? d : at[b];
                        which[b] = nearer ? static_cast<byte>(candidates[k]) : which[b];
                    }
                }
            }
        }
        for (int r = 0; r < 8; ++r) {
            for (int g = 0; g < 8; ++g) {
                for (int b = 0; b < 8; ++b) {
                    colours->nearest[((base[0] + r) << 12) | ((base[1] + g) << 6) | (base[2] + b)] =
                        chosen[r * 64 + g * 8 + b];
                }
            }
        }
    }
}

} // namespace

void PrepareScreenColours(TPCX* pcx, bool reduced, TScreenColours* colours) {
    bool own[kEntries];
    FindUsed(pcx, own);
    bool taken[kEntries];
    std::memcpy(taken, own, sizeof taken);
    TPalette& pal = colours->pal;
    pal.count = kEntries;
    for (int v = 0; v < kEntries; ++v) {
        pal.entries[v] = own[v] ? OwnColour(pcx->pal, v) : TColor{0, 0, 0};
    }
    int black = EnsureColour(pcx, pal, taken, ShowsBlack, TColor{0, 0, 0}, reduced);
    // The status row's text takes the brightest entry: white is added when
    // there is room, and made room for only when the picture's brightest
    // colour is too dark to read on black.
    EnsureColour(pcx, pal, taken, ShowsWhite, TColor{255, 255, 255},
                 reduced && BrightestLuma(pal, taken) < kDimmest);
    AddBlends(pal, own, taken);
    if (black < 0) {
        // Every entry taken by the picture's own colours: the darkest
        // stands in.
        black = 0;
        for (int v = 1; v < kEntries; ++v) {
            if (Distance(pal.entries[v], TColor{0, 0, 0}) <
                Distance(pal.entries[black], TColor{0, 0, 0})) {
                black = v;
            }
        }
    }
    colours->black = static_cast<byte>(black);
    for (int v = 0; v < kEntries; ++v) {
        const TColor& c = pal.entries[v];
        colours->packed[v] =
            std::uint64_t{c.red} | (std::uint64_t{c.green} << 21) | (std::uint64_t{c.blue} << 42);
    }
    FillMap(colours);
}
