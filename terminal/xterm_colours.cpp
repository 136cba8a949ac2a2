#include "terminal/xterm_colours.h"

namespace platform {
namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
constexpr int kFirstGrey = 232;

// The cube level nearest to one component. Each component counts alone
// in the distance, so the nearest cube colour is made of these.
int NearestLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        int d = v - kCubeLevels[i];
        int bestD = v - kCubeLevels[best];
        if (d * d < bestD * bestD) {
            best = i;
        }
    }
    return best;
}

int Square(int v) {
    return v * v;
}

} // namespace

int NearestXtermColour(std::uint32_t rgb) {
    int r = static_cast<int>((rgb >> 16) & 0xFF);
    int g = static_cast<int>((rgb >> 8) & 0xFF);
    int b = static_cast<int>(rgb & 0xFF);
    int cr = NearestLevel(r);
    int cg = NearestLevel(g);
    int cb = NearestLevel(b);
    int cube =
        Square(r - kCubeLevels[cr]) + Square(g - kCubeLevels[cg]) + Square(b - kCubeLevels[cb]);
    // The distance to a grey level grows with its distance to the mean of
    // the three components: the nearest grey is one of the two around it.
    int below = (r + g + b) / 3 < 8 ? 0 : ((r + g + b) / 3 - 8) / 10;
    int bestGrey = -1;
    int grey = 0;
    for (int step = below; step <= below + 1 && step < 24; ++step) {
        int level = 8 + 10 * step;
        int d = Square(r - level) + Square(g - level) + Square(b - level);
        if (bestGrey < 0 || d < grey) {
            bestGrey = step;
            grey = d;
        }
    }
    if (grey < cube) {
        return kFirstGrey + bestGrey;
    }
    return 16 + 36 * cr + 6 * cg + cb;
}

std::uint32_t XtermColour(int index) {
    if (index >= kFirstGrey) {
        auto level = static_cast<std::uint32_t>(8 + 10 * (index - kFirstGrey));
        return level << 16 | level << 8 | level;
    }
    int i = index - 16;
    auto r = static_cast<std::uint32_t>(kCubeLevels[i / 36]);
    auto g = static_cast<std::uint32_t>(kCubeLevels[i / 6 % 6]);
    auto b = static_cast<std::uint32_t>(kCubeLevels[i % 6]);
    return r << 16 | g << 8 | b;
}

} // namespace platform
