// The interactive viewing: fade the picture in, then redraw, show the
// window offset, wait for a key and act on it, until Esc fades it out.
#include "mode13/mode13.h"
#include "emulated_pc/pc.h"
#include "readkey/readkey.h"
#include "viewer/showpcx.h"
#include "viewer/vistelo.h"

namespace {

constexpr std::int16_t kStep = 5;
constexpr std::int16_t kBigStep = 50;

struct ViewState {
    std::int16_t x;
    std::int16_t y;
    std::int16_t zoom;
    bool done;
};

std::int16_t Diff16(int a, int b) {
    return static_cast<std::int16_t>(a - b);
}

// The offsets count picture pixels, so the window may move right while it
// does not yet reach the picture's right edge at this factor: x below the
// width less the 320 x zoom picture pixels the screen covers.
std::int16_t RightLimit(const TPCX* pcx, std::int16_t zoom) {
    return Diff16(PCXWidth(pcx), static_cast<std::int16_t>(kScreenWidth * zoom));
}
std::int16_t BottomLimit(const TPCX* pcx, std::int16_t zoom) {
    return Diff16(PCXHeight(pcx), static_cast<std::int16_t>(kScreenHeight * zoom));
}

void Add(std::int16_t& v, std::int16_t step) {
    v = static_cast<std::int16_t>(v + step);
}

// Acts on one key; returns the echo to write after the offset, or null.
const char* Act(ViewState& s, std::int16_t key, TPCX* pcx) {
    switch (key) {
    case kKeyEsc:
        s.done = true;
        FadeOut(&pcx->pal);
        return nullptr;
    case kKeyPlus:
        if (s.zoom > 1) {
            Add(s.zoom, -1);
        }
        return " + ";
    case kKeyMinus:
        if (s.zoom < 10) {
            Add(s.zoom, 1);
        }
        return " - ";
    case kKeyHome:
        s.x = 0;
        s.y = 0;
        return nullptr;
    case kKeyUp:
        if (s.y >= kStep) {
            Add(s.y, -kStep);
        }
        return " ^ ";
    case kKeyPageUp:
        if (s.y >= kBigStep) {
            Add(s.y, -kBigStep);
        }
        return " ^^ ";
    case kKeyLeft:
        if (s.x >= kStep) {
            Add(s.x, -kStep);
        }
        return " < ";
    case kKeyRight:
        if (s.x < RightLimit(pcx, s.zoom)) {
            Add(s.x, kStep);
        }
        return " > ";
    case kKeyDown:
        if (s.y < BottomLimit(pcx, s.zoom)) {
            Add(s.y, kStep);
        }
        return " v ";
    case kKeyPageDown:
        if (s.y < BottomLimit(pcx, s.zoom)) {
            Add(s.y, kBigStep);
        }
        return " vv ";
    case kKeyCtrlLeft:
        if (s.x >= kBigStep) {
            Add(s.x, -kBigStep);
        }
        return " << ";
    case kKeyCtrlRight:
        if (s.x < RightLimit(pcx, s.zoom)) {
            Add(s.x, kBigStep);
        }
        return " >> ";
    default:
        return nullptr; // not a key of ours: the loop only redraws
    }
}

} // namespace

void ViewPCX(TPCX* pcx) {
    InitMode13();
    ViewState s{0, 0, 1, false};
    BlackOut();
    ShowPCX(pcx, 0, 0, 1);
    SwapBuffer();
    FadeIn(&pcx->pal);
    SetPalette(&pcx->pal);

    while (!s.done) {
        ClearScreen(0);
        ShowPCX(pcx, s.x, s.y, s.zoom);
        SwapBuffer();
        pc::gotoxy(1, 25);
        pc::printf("(%d, %d)", s.x, s.y);
        std::int16_t key = ReadKeyWait();
        if (const char* echo = Act(s, key, pcx)) {
            pc::printf("%s", echo);
        }
    }
}
