// The interactive viewing: fade the picture in, then redraw, show the
// window offset, wait for a key and act on it, until Esc fades it out or a
// key asks for another picture.
#include "emulated_pc/pc.h"
#include "mode13/mode13.h"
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
    TViewEnd end; // why the loop ended, once `done`
    bool several; // there are other pictures to switch to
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

void Leave(ViewState& s, const TPCX* pcx) {
    s.done = true;
    s.end = kViewLeft;
    FadeOut(&pcx->pal);
}
void Enlarge(ViewState& s, const TPCX*) {
    if (s.zoom > 1) {
        Add(s.zoom, -1);
    }
}
void Shrink(ViewState& s, const TPCX*) {
    if (s.zoom < 10) {
        Add(s.zoom, 1);
    }
}
void GoHome(ViewState& s, const TPCX*) {
    s.x = 0;
    s.y = 0;
}
void StepUp(ViewState& s, const TPCX*) {
    if (s.y >= kStep) {
        Add(s.y, -kStep);
    }
}
void PageUp(ViewState& s, const TPCX*) {
    if (s.y >= kBigStep) {
        Add(s.y, -kBigStep);
    }
}
void StepLeft(ViewState& s, const TPCX*) {
    if (s.x >= kStep) {
        Add(s.x, -kStep);
    }
}
void StepRight(ViewState& s, const TPCX* pcx) {
    if (s.x < RightLimit(pcx, s.zoom)) {
        Add(s.x, kStep);
    }
}
void StepDown(ViewState& s, const TPCX* pcx) {
    if (s.y < BottomLimit(pcx, s.zoom)) {
        Add(s.y, kStep);
    }
}
void PageDown(ViewState& s, const TPCX* pcx) {
    if (s.y < BottomLimit(pcx, s.zoom)) {
        Add(s.y, kBigStep);
    }
}
void BigStepLeft(ViewState& s, const TPCX*) {
    if (s.x >= kBigStep) {
        Add(s.x, -kBigStep);
    }
}
void BigStepRight(ViewState& s, const TPCX* pcx) {
    if (s.x < RightLimit(pcx, s.zoom)) {
        Add(s.x, kBigStep);
    }
}
// With one picture there is nothing to switch to: the key only redraws.
void NextPicture(ViewState& s, const TPCX*) {
    if (s.several) {
        s.done = true;
        s.end = kViewNext;
    }
}
void PreviousPicture(ViewState& s, const TPCX*) {
    if (s.several) {
        s.done = true;
        s.end = kViewPrevious;
    }
}

// What each key does, and the echo written after the offset (null: none).
// A key not listed does nothing; the loop simply redraws.
struct KeyBinding {
    std::int16_t key;
    void (*act)(ViewState& s, const TPCX* pcx);
    const char* echo;
};

constexpr KeyBinding kKeyTable[] = {
    {kKeyEsc, Leave, nullptr},
    {kKeyPlus, Enlarge, " + "},
    {kKeyMinus, Shrink, " - "},
    {kKeyHome, GoHome, nullptr},
    {kKeyUp, StepUp, " ^ "},
    {kKeyPageUp, PageUp, " ^^ "},
    {kKeyLeft, StepLeft, " < "},
    {kKeyRight, StepRight, " > "},
    {kKeyDown, StepDown, " v "},
    {kKeyPageDown, PageDown, " vv "},
    {kKeyCtrlLeft, BigStepLeft, " << "},
    {kKeyCtrlRight, BigStepRight, " >> "},
    {kKeySpace, NextPicture, nullptr},
    {kKeyN, NextPicture, nullptr},
    {kKeyBackspace, PreviousPicture, nullptr},
    {kKeyP, PreviousPicture, nullptr},
};

// Acts on one key; returns the echo to write after the offset, or null.
const char* Act(ViewState& s, std::int16_t key, const TPCX* pcx) {
    for (const KeyBinding& binding : kKeyTable) {
        if (binding.key == key) {
            binding.act(s, pcx);
            return binding.echo;
        }
    }
    return nullptr;
}

// The picture's top left corner at factor 1 in a cleared frame, shown.
void ShowTopLeft(const TPCX* pcx) {
    ClearScreen(0);
    ShowPCX(pcx, 0, 0, 1);
    SwapBuffer();
}

} // namespace

void StartViewing(const TPCX* pcx) {
    InitMode13();
    BlackOut();
    ShowTopLeft(pcx);
    FadeIn(&pcx->pal);
    SetPalette(&pcx->pal);
}

void ShowAtOnce(const TPCX* pcx) {
    ShowTopLeft(pcx);
    SetPalette(&pcx->pal);
}

TViewEnd ViewPCX(const TPCX* pcx, bool several) {
    ViewState s{0, 0, 1, false, kViewLeft, several};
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
    return s.end;
}
