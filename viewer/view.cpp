// The interactive viewing: fade the picture in, then redraw, show the
// window offset, wait for a key or the mouse and act on it, until Esc fades
// it out or a key asks for another picture.
//
// The screen is the mode's: 320 x 200 in mode 13h, where viewing starts,
// or an SVGA mode's size, which `m` steps through and --modo chooses; the
// limits, the steps' reach, the mouse and the status row follow it.
//
// One ladder of factors: enlarged 10 times ... enlarged twice, 1:1, shrunk
// by 2 ... shrunk by 10. `+` climbs it, `-` goes down it. Enlarged by m,
// the steps are ceil(5 / m) and ceil(50 / m) picture pixels, so that the
// screen moves about as far as at 1:1.
//
// `f` fits the whole picture into the screen, centred, and from there `+`
// and `-` go to the nearest factors of the ladder on either side of the
// fit; `f` again is 1:1 at the top left.
#include "emulated_pc/pc.h"
#include "mode13/mode13.h"
#include "readkey/readinput.h"
#include "readkey/readkey.h"
#include "viewer/screen_colours.h"
#include "viewer/showpcx.h"
#include "viewer/vistelo.h"

#include "messages/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int16_t kStep = 5;
constexpr std::int16_t kBigStep = 50;

constexpr std::int16_t kMostFactor = 10;

struct ViewState {
    std::int16_t x;
    std::int16_t y;
    std::int16_t shrink;  // shrunk by this factor, 1 to 10
    std::int16_t enlarge; // enlarged by this factor, 1 to 10; shrink is then 1
    std::int16_t restX;   // screen pixels of a drag not yet a whole picture pixel
    std::int16_t restY;
    bool done;
    TViewEnd end; // why the loop ended, once `done`
    bool several; // there are other pictures to switch to
    bool newMode; // the screen mode changed: the mouse needs its range again
    bool fitted;  // the whole picture fitted into the screen; x and y are 0
};

std::int16_t Diff16(int a, int b) {
    return static_cast<std::int16_t>(a - b);
}

// The picture pixels the screen covers across `screen` pixels: screen x
// shrink shrunk, ceil(screen / enlarge) enlarged (the last one perhaps cut).
std::int16_t Covered(const ViewState& s, int screen) {
    if (s.enlarge > 1) {
        return static_cast<std::int16_t>((screen + s.enlarge - 1) / s.enlarge);
    }
    return static_cast<std::int16_t>(screen * s.shrink);
}

// The offsets count picture pixels, so the window may move right while it
// does not yet reach the picture's right edge at this factor: x below the
// width less the picture pixels the screen covers.
// Fitted, the whole picture is on the screen: nowhere to move.
std::int16_t RightLimit(const TPCX* pcx, const ViewState& s) {
    return s.fitted ? 0 : Diff16(PCXWidth(pcx), Covered(s, screenWidth));
}
std::int16_t BottomLimit(const TPCX* pcx, const ViewState& s) {
    return s.fitted ? 0 : Diff16(PCXHeight(pcx), Covered(s, screenHeight));
}

// A step of `screenStep` at 1:1, in picture pixels at this factor.
std::int16_t Step(const ViewState& s, std::int16_t screenStep) {
    if (s.enlarge > 1) {
        return static_cast<std::int16_t>((screenStep + s.enlarge - 1) / s.enlarge);
    }
    return screenStep;
}

void Add(std::int16_t& v, std::int16_t step) {
    v = static_cast<std::int16_t>(v + step);
}

// A step towards the limit lands on it rather than pass it.
void AddUpTo(std::int16_t& v, std::int16_t step, std::int16_t limit) {
    if (v < limit) {
        v = static_cast<std::int16_t>(v + step < limit ? v + step : limit);
    }
}

void Leave(ViewState& s, const TPCX*) {
    s.done = true;
    s.end = kViewLeft;
    FadeOut(&screenColours.pal);
}
void LeaveFit(ViewState& s, const TPCX* pcx, bool closer, std::int16_t atX, std::int16_t atY);
void Enlarge(ViewState& s, const TPCX* pcx) {
    if (s.fitted) {
        LeaveFit(s, pcx, true, static_cast<std::int16_t>(screenWidth / 2),
                 static_cast<std::int16_t>(screenHeight / 2));
    } else if (s.shrink > 1) {
        Add(s.shrink, -1);
    } else if (s.enlarge < kMostFactor) {
        Add(s.enlarge, 1);
    }
    s.restX = s.restY = 0;
}
void Shrink(ViewState& s, const TPCX* pcx) {
    if (s.fitted) {
        LeaveFit(s, pcx, false, static_cast<std::int16_t>(screenWidth / 2),
                 static_cast<std::int16_t>(screenHeight / 2));
    } else if (s.enlarge > 1) {
        Add(s.enlarge, -1);
    } else if (s.shrink < kMostFactor) {
        Add(s.shrink, 1);
    }
    s.restX = s.restY = 0;
}
void GoHome(ViewState& s, const TPCX*) {
    s.x = 0;
    s.y = 0;
}
void StepUp(ViewState& s, const TPCX*) {
    if (s.y >= Step(s, kStep)) {
        Add(s.y, static_cast<std::int16_t>(-Step(s, kStep)));
    }
}
void PageUp(ViewState& s, const TPCX*) {
    if (s.y >= Step(s, kBigStep)) {
        Add(s.y, static_cast<std::int16_t>(-Step(s, kBigStep)));
    }
}
void StepLeft(ViewState& s, const TPCX*) {
    if (s.x >= Step(s, kStep)) {
        Add(s.x, static_cast<std::int16_t>(-Step(s, kStep)));
    }
}
void StepRight(ViewState& s, const TPCX* pcx) {
    AddUpTo(s.x, Step(s, kStep), RightLimit(pcx, s));
}
void StepDown(ViewState& s, const TPCX* pcx) {
    AddUpTo(s.y, Step(s, kStep), BottomLimit(pcx, s));
}
void PageDown(ViewState& s, const TPCX* pcx) {
    AddUpTo(s.y, Step(s, kBigStep), BottomLimit(pcx, s));
}
void BigStepLeft(ViewState& s, const TPCX*) {
    if (s.x >= Step(s, kBigStep)) {
        Add(s.x, static_cast<std::int16_t>(-Step(s, kBigStep)));
    }
}
void BigStepRight(ViewState& s, const TPCX* pcx) {
    AddUpTo(s.x, Step(s, kBigStep), RightLimit(pcx, s));
}
// Into the fit, or out of it to 1:1 at the top left.
void ToggleFit(ViewState& s, const TPCX*) {
    s.fitted = !s.fitted;
    s.x = s.y = 0;
    s.shrink = s.enlarge = 1;
    s.restX = s.restY = 0;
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

// The next mode the BIOS lists after the one set, and after the last
// (or from a mode it no longer lists) mode 13h again.
std::uint16_t NextScreenMode() {
    TModeList list;
    ListScreenModes(&list);
    if (screenMode == kMode13) {
        return list.count > 0 ? list.modes[0].number : kMode13;
    }
    for (std::int16_t i = 0; i + 1 < list.count; ++i) {
        if (list.modes[i].number == screenMode) {
            return list.modes[i + 1].number;
        }
    }
    return kMode13;
}

// The new mode's screen is blank until the redraw: the offset goes on its
// bottom row at once, so that the echo follows it as after any key.
void NextMode(ViewState& s, const TPCX*) {
    std::uint16_t next = NextScreenMode();
    if (next == screenMode) {
        return; // mode 13h alone: nothing to switch to, the key only redraws
    }
    SetScreenMode(next);
    SetPalette(&screenColours.pal);
    s.newMode = true;
    pc::gotoxy(1, textRows);
    pc::printf("(%d, %d)", s.x, s.y);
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
    {kKeyQ, Leave, nullptr},
    {kKeyF, ToggleFit, " f "},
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
    {kKeyM, NextMode, " m "},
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

// Moves an offset by `delta` picture pixels within 0 and `limit`: never
// below 0, and past the limit only as far as it already was (a key step
// may have passed it).
std::int16_t Pan(std::int16_t offset, std::int32_t delta, std::int16_t limit) {
    std::int32_t moved = offset + delta;
    if (delta > 0) {
        std::int32_t most = limit > offset ? limit : offset;
        moved = moved < most ? moved : most;
    } else if (moved < 0) {
        moved = offset < 0 ? offset : 0;
    }
    return static_cast<std::int16_t>(moved);
}

// Screen pixels dragged, with what was left over, to picture pixels: the
// picture follows the pointer, so the offset goes the other way. Enlarged,
// what does not make a whole picture pixel waits for the next movement.
std::int32_t DraggedPixels(const ViewState& s, std::int16_t screen, std::int16_t& rest) {
    if (s.enlarge > 1) {
        std::int32_t total = screen + rest;
        std::int32_t pixels = total / s.enlarge;
        rest = static_cast<std::int16_t>(total - pixels * s.enlarge);
        return -pixels;
    }
    return -std::int32_t{screen} * s.shrink;
}

// One axis of a drag; what was left over is forgotten when the limit held
// the window back.
std::int16_t DragAxis(const ViewState& s, std::int16_t offset, std::int16_t screen,
                      std::int16_t limit, std::int16_t& rest) {
    std::int32_t delta = DraggedPixels(s, screen, rest);
    std::int16_t moved = Pan(offset, delta, limit);
    if (moved != offset + delta) {
        rest = 0;
    }
    return moved;
}

void Drag(ViewState& s, const TPCX* pcx, std::int16_t dx, std::int16_t dy) {
    s.x = DragAxis(s, s.x, dx, RightLimit(pcx, s), s.restX);
    s.y = DragAxis(s, s.y, dy, BottomLimit(pcx, s), s.restY);
}

// Picture pixels per screen pixel at the factor of `s`, in 2520ths: a
// common denominator (2520 is divisible by every factor from 1 to 10).
constexpr std::int32_t kFine = 2520;
std::int32_t FinePerScreenPixel(const ViewState& s) {
    return s.enlarge > 1 ? kFine / s.enlarge : kFine * s.shrink;
}

// The offset that puts picture point `point` (in 2520ths of a picture
// pixel) under the middle of screen position `at` at `after` 2520ths a
// screen pixel, within 0 and the limit.
std::int16_t PutUnder(std::int64_t point, std::int16_t at, std::int32_t after, std::int16_t limit) {
    std::int64_t fine = point - (2 * at + 1) * std::int64_t{after} / 2;
    std::int64_t moved = (fine + kFine / 2) / kFine;
    if (fine < 0) {
        moved = 0;
    }
    std::int64_t most = limit > 0 ? limit : 0;
    moved = moved < most ? moved : most;
    return static_cast<std::int16_t>(moved < 0 ? 0 : moved);
}

// The picture point (in 2520ths) under the middle of screen position `at`
// on one axis of the fit, `extent` picture pixels across `shown` screen
// pixels from `from` on.
std::int64_t FittedPoint(const TFit& fit, std::int16_t at, std::int16_t from, std::int16_t shown,
                         std::int16_t extent) {
    std::int64_t half = 2 * (at - from) + 1;
    if (fit.enlarge >= 1) {
        return half * kFine / (2 * fit.enlarge);
    }
    return half * extent * kFine / (2 * std::int64_t{shown});
}

// Out of the fit to the ladder's nearest factor that shows the picture
// `closer` (larger) or smaller than the fit does, keeping the picture point
// under screen position (atX, atY) there. No smaller factor: the fit stays.
void LeaveFit(ViewState& s, const TPCX* pcx, bool closer, std::int16_t atX, std::int16_t atY) {
    const TFit fit = FitPicture(pcx, screenWidth, screenHeight);
    // The fit's picture pixels per screen pixel, times the picture's
    // extent across and the shown width, to compare without rounding.
    const std::int64_t w = PCXWidth(pcx);
    const std::int64_t shown = fit.enlarge >= 1 ? w * fit.enlarge : fit.width;
    std::int16_t shrink = 0;
    std::int16_t enlarge = 0;
    // The ladder from the largest view to the smallest.
    for (std::int16_t step = -kMostFactor; step <= kMostFactor; ++step) {
        if (step == 0 || step == -1) {
            continue;
        }
        const std::int16_t e = step < 0 ? static_cast<std::int16_t>(-step) : 1;
        const std::int16_t z = step > 0 ? step : 1;
        // Picture pixels per screen pixel z / e against w / shown.
        const std::int64_t ladder = z * shown;
        const std::int64_t fitted = w * e;
        if (closer ? ladder < fitted : ladder > fitted) {
            shrink = z;
            enlarge = e;
            if (!closer) {
                break; // the first smaller than the fit
            }
        }
    }
    if (shrink == 0) {
        return;
    }
    const std::int64_t pointX = FittedPoint(fit, atX, fit.atX, fit.width, PCXWidth(pcx));
    const std::int64_t pointY = FittedPoint(fit, atY, fit.atY, fit.height, PCXHeight(pcx));
    s.fitted = false;
    s.shrink = shrink;
    s.enlarge = enlarge;
    s.restX = s.restY = 0;
    const std::int32_t after = FinePerScreenPixel(s);
    s.x = PutUnder(pointX, atX, after, RightLimit(pcx, s));
    s.y = PutUnder(pointY, atY, after, BottomLimit(pcx, s));
}

// The wheel climbs (away from the user) or goes down the ladder one step a
// click (from a fitted view the first click leaves the fit); returns the
// echo of the last step taken, as its key would. The picture point under
// the pointer stays under it across all the steps of one turn, held within
// the limits once, at the end: two pinch steps at once move the view as
// one step of both would.
const char* Turn(ViewState& s, const TPCX* pcx, const TInput& input) {
    const char* echo = nullptr;
    std::int16_t clicks = input.clicks;
    const bool wasFitted = s.fitted;
    const std::int32_t before = FinePerScreenPixel(s);
    std::int64_t pointX = std::int64_t{s.x} * kFine + (2 * input.x + 1) * std::int64_t{before} / 2;
    std::int64_t pointY = std::int64_t{s.y} * kFine + (2 * input.y + 1) * std::int64_t{before} / 2;
    if (wasFitted) {
        const TFit fit = FitPicture(pcx, screenWidth, screenHeight);
        pointX = FittedPoint(fit, input.x, fit.atX, fit.width, PCXWidth(pcx));
        pointY = FittedPoint(fit, input.y, fit.atY, fit.height, PCXHeight(pcx));
    }
    while (clicks != 0) {
        if (s.fitted) {
            LeaveFit(s, pcx, clicks < 0, input.x, input.y);
            echo = clicks < 0 ? " + " : " - ";
            clicks = static_cast<std::int16_t>(clicks < 0 ? clicks + 1 : clicks - 1);
            continue;
        }
        if (clicks < 0) {
            Enlarge(s, pcx);
            echo = " + ";
            ++clicks;
        } else {
            Shrink(s, pcx);
            echo = " - ";
            --clicks;
        }
    }
    if (s.fitted) {
        return echo;
    }
    const std::int32_t after = FinePerScreenPixel(s);
    if (wasFitted || after != before) {
        s.x = PutUnder(pointX, input.x, after, RightLimit(pcx, s));
        s.y = PutUnder(pointY, input.y, after, BottomLimit(pcx, s));
    }
    return echo;
}

// The view in a cleared frame: the screen round the picture is black.
void Draw(const TPCX* pcx, const ViewState& s) {
    ClearScreen(screenColours.black);
    if (s.fitted) {
        const TFit fit = FitPicture(pcx, screenWidth, screenHeight);
        ShowPCXFitted(pcx, &screenColours, &fit);
    } else if (s.enlarge > 1) {
        ShowPCXEnlarged(pcx, s.x, s.y, s.enlarge);
    } else {
        ShowPCXAveraged(pcx, &screenColours, s.x, s.y, s.shrink);
    }
}

// The mode in force, as the choices name it.
TModeRequest ModeInForce() {
    if (screenMode == kMode13) {
        return TModeRequest{kModeVga, kScreenWidth, kScreenHeight};
    }
    if (screenMode >= kOwnScreenMode) {
        return TModeRequest{kModeOwn, 0, 0};
    }
    return TModeRequest{kModeSize, screenWidth, screenHeight};
}

// The mouse driver reset, and in an SVGA mode given the screen's size.
void StartPointer(TPointer* pointer) {
    InitPointer(pointer);
    if (screenMode != kMode13) {
        SetPointerRange(pointer, screenWidth, screenHeight);
    }
}

const char* ModeName(std::uint16_t number, char* name) {
    if (number == kMode13) {
        return "13h";
    }
    TModeList list;
    ListScreenModes(&list);
    for (std::int16_t i = 0; i < list.count; ++i) {
        if (list.modes[i].number == number) {
            std::snprintf(name, 16, "%dx%d", list.modes[i].width, list.modes[i].height);
        }
    }
    return name;
}

// The mode --modo asked for, among those the BIOS lists: the display's own
// (or, when that is one of the standard sizes, the largest), or a size,
// else the largest that is no wider and no taller, else mode 13h. A mode
// not shown is said on standard error, unless `quiet`.
std::uint16_t AskedMode(const TModeRequest& asked, bool quiet) {
    TModeList list;
    ListScreenModes(&list);
    std::uint16_t best = kMode13;
    std::int32_t bestArea = 0;
    for (std::int16_t i = 0; i < list.count; ++i) {
        const TScreenMode& mode = list.modes[i];
        std::int32_t area = std::int32_t{mode.width} * mode.height;
        bool fits =
            asked.kind == kModeOwn || (mode.width <= asked.width && mode.height <= asked.height);
        if (asked.kind == kModeOwn && mode.number >= kOwnScreenMode) {
            return mode.number;
        }
        if (asked.kind == kModeSize && mode.width == asked.width && mode.height == asked.height) {
            return mode.number;
        }
        if (fits && area > bestArea) {
            best = mode.number;
            bestArea = area;
        }
    }
    if ((asked.kind == kModeSize || best == kMode13) && !quiet) {
        char name[16] = "13h";
        char wanted[16] = "tela";
        if (asked.kind == kModeSize) {
            std::snprintf(wanted, sizeof wanted, "%dx%d", asked.width, asked.height);
        }
        char taken[48];
        std::snprintf(taken, sizeof taken, Message("usando %s."), ModeName(best, name));
        pc::eprintf("vistelo: --modo %s: %s; %s\n", wanted, Message(kModeUnavailableText), taken);
    }
    return best;
}

// The display's own mode takes the display's new size at once (a window
// resized or made full screen, a terminal grown or shrunk); at a size no
// longer its own (that of a standard mode, or less than 320 x 200) the
// largest mode that fits. The other modes stay as they are.
void FollowTheDisplay(ViewState& s, const TPCX*) {
    if (screenMode < kOwnScreenMode) {
        return;
    }
    // No word on standard error: the user changed it.
    SetScreenMode(AskedMode(TModeRequest{kModeOwn, 0, 0}, true));
    SetPalette(&screenColours.pal);
    s.newMode = true;
}

// The first view of a picture, shown: its top left corner at factor 1,
// or the whole of it fitted; its colours are made ready for the screen.
void ShowFirstView(TPCX* pcx) {
    PrepareScreenColours(pcx, coloursReduced, &screenColours);
    ViewState s{0, 0, 1, 1, 0, 0, false, kViewLeft, false, false, viewChoices.fitted};
    Draw(pcx, s);
    SwapBuffer();
}

} // namespace

TViewChoices viewChoices = kFirstViewChoices;

bool ReadModeRequest(const char* text, TModeRequest* request) {
    // In small letters: "13H", "Tela" and "640X480" are the same modes.
    char lower[16];
    std::size_t length = std::strlen(text);
    if (length >= sizeof lower) {
        return false;
    }
    for (std::size_t i = 0; i <= length; ++i) {
        char c = text[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    int width = 0;
    int height = 0;
    char rest = '\0';
    if (std::strcmp(lower, "13h") == 0) {
        *request = TModeRequest{kModeVga, 320, 200};
        return true;
    }
    if (std::strcmp(lower, "tela") == 0) {
        *request = TModeRequest{kModeOwn, 0, 0};
        return true;
    }
    // Sizes past 16 bits are no screen's: the largest that fits is taken.
    if (std::sscanf(lower, "%5dx%5d%c", &width, &height, &rest) == 2 && width > 0 && height > 0 &&
        width <= INT16_MAX && height <= INT16_MAX) {
        *request = TModeRequest{kModeSize, static_cast<std::int16_t>(width),
                                static_cast<std::int16_t>(height)};
        return true;
    }
    return false;
}

void StartViewing(TPCX* pcx) {
    InitMode13();
    if (viewChoices.mode.kind != kModeVga) {
        SetScreenMode(AskedMode(viewChoices.mode, modeRemembered));
    }
    BlackOut();
    ShowFirstView(pcx);
    FadeIn(&screenColours.pal);
    SetPalette(&screenColours.pal);
}

void ShowAtOnce(TPCX* pcx) {
    ShowFirstView(pcx);
    SetPalette(&screenColours.pal);
}

TViewEnd ViewPCX(const TPCX* pcx, bool several) {
    ViewState s{0, 0, 1, 1, 0, 0, false, kViewLeft, several, false, viewChoices.fitted};
    TPointer pointer;
    StartPointer(&pointer);
    while (!s.done) {
        if (s.newMode) {
            StartPointer(&pointer);
            s.newMode = false;
        }
        Draw(pcx, s);
        SwapBuffer();
        pc::gotoxy(1, textRows);
        pc::printf("(%d, %d)", s.x, s.y);
        TInput input;
        ReadInputWait(&pointer, &input);
        const char* echo = nullptr;
        switch (input.kind) {
        case kInputKey:
            echo = Act(s, input.key, pcx);
            break;
        case kInputDrag:
            Drag(s, pcx, input.dx, input.dy);
            break;
        case kInputWheel:
            echo = Turn(s, pcx, input);
            break;
        case kInputDropped:
            s.done = true;
            s.end = kViewDropped;
            break;
        case kInputDisplayChanged:
            FollowTheDisplay(s, pcx);
            break;
        }
        if (echo != nullptr) {
            pc::printf("%s", echo);
        }
    }
    viewChoices.fitted = s.fitted;
    viewChoices.mode = ModeInForce();
    return s.end;
}
