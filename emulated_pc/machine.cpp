#include "emulated_pc/machine.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/console.h"
#include "emulated_pc/pc.h"
#include "emulated_pc/vga.h"

#include <cstring>

namespace platform {
namespace {

std::unique_ptr<Display> display;
DisplayFactory displayFactory = nullptr;
bool displayOpen = false;
bool displayFailed = false;
byte videoMode = 3;
std::vector<unsigned> delays;
int pendingScanCode = -1; // the second half of an extended key, for getch
bool waitingForKey = false;

// What was last shown, to tell whether anything changed.
byte shownMemory[kFrameBytes];
bool shownOnce = false;
Screen screen;

constexpr Duration kIdleWait = std::chrono::seconds(1);

void CloseDisplay() {
    if (display && displayOpen) {
        display->close();
    }
    displayOpen = false;
}

// A display, from the factory if none was installed; false if none.
bool HaveDisplay() {
    if (!display && displayFactory != nullptr && !displayFailed) {
        display = displayFactory();
        displayFailed = display == nullptr;
    }
    return display != nullptr;
}

void EnterGraphicsMode() {
    if (HaveDisplay() && !displayOpen) {
        displayOpen = display->open();
        if (!displayOpen) {
            displayFailed = true;
            RequestQuit();
        }
    }
}

} // namespace

void ResetMachine() {
    CloseDisplay();
    display.reset();
    displayFactory = nullptr;
    displayFailed = false;
    videoMode = 3;
    delays.clear();
    pendingScanCode = -1;
    shownOnce = false;
    std::memset(videoMemory, 0, sizeof videoMemory);
    ResetVga();
    ResetConsole();
    Keyboard().clear();
    TakeQuitRequest();
}

void InstallDisplay(std::unique_ptr<Display> newDisplay) {
    CloseDisplay();
    display = std::move(newDisplay);
}

Display* CurrentDisplay() {
    return display.get();
}

void InstallDisplayFactory(DisplayFactory factory) {
    displayFactory = factory;
}

byte VideoMode() {
    return videoMode;
}

bool DisplayFailed() {
    return displayFailed;
}

const std::vector<unsigned>& DelaysCalled() {
    return delays;
}

bool WaitingForKey() {
    return waitingForKey;
}

void BuildScreen(Screen& out) {
    for (int i = 0; i < kFrameBytes; ++i) {
        out.rgb[static_cast<std::size_t>(i)] = ShownColour(videoMemory[i]);
    }
    VisibleText(out.text);
}

void PresentIfChanged() {
    if (!displayOpen || videoMode != 0x13) {
        return;
    }
    bool paletteChanged = TakePaletteChanged();
    bool memoryChanged = !shownOnce || std::memcmp(shownMemory, videoMemory, kFrameBytes) != 0;
    if (!paletteChanged && !memoryChanged) {
        return;
    }
    std::memcpy(shownMemory, videoMemory, kFrameBytes);
    shownOnce = true;
    BuildScreen(screen);
    display->present(screen);
}

void PumpInput() {
    if (display && displayOpen) {
        display->poll(Keyboard());
    }
    if (TakeQuitRequest()) {
        Keyboard().push(Key{27, 0x01});
    }
}

// The BIOS video service. Setting mode 13h opens the display and clears
// video memory (unless bit 7 of AL asks to keep it); setting a text mode
// closes the display again.
void SetVideoMode(byte mode) {
    bool keepMemory = (mode & 0x80) != 0;
    mode &= 0x7F;
    if (mode == 0x13) {
        EnterGraphicsMode();
        if (!keepMemory) {
            std::memset(videoMemory, 0, sizeof videoMemory);
        }
        LoadDefaultColours();
        ResetConsole();
        shownOnce = false;
    } else {
        CloseDisplay();
    }
    videoMode = mode;
}

} // namespace platform

namespace pc {

int int86(int intno, REGS* inregs, REGS* outregs) {
    REGS regs = *inregs;
    if (intno == 0x10) {
        switch (regs.h.ah) {
        case 0x0F:
            regs.h.al = platform::videoMode;
            regs.h.ah = platform::videoMode == 0x13 ? 40 : 80;
            regs.h.bh = 0;
            break;
        case 0x00:
            platform::SetVideoMode(regs.h.al);
            break;
        case 0x1A:
            // Read display combination code: a VGA with a colour display
            // (08h) when there is a display to show the screen on.
            if (regs.h.al == 0x00) {
                regs.h.al = 0x1A;
                regs.h.bl = platform::HaveDisplay() ? 0x08 : 0x00;
                regs.h.bh = 0x00;
            }
            break;
        default:
            break;
        }
    }
    *outregs = regs;
    return regs.x.ax;
}

void delay(unsigned milliseconds) {
    using namespace platform;
    delays.push_back(milliseconds);
    TimePoint deadline = Now() + std::chrono::milliseconds(milliseconds);
    PresentIfChanged();
    for (;;) {
        PumpInput();
        if (Now() >= deadline) {
            return;
        }
        if (display && displayOpen) {
            display->wait(deadline);
        } else {
            SleepUntil(deadline);
        }
    }
}

using platform::pendingScanCode;

int getch() {
    using namespace platform;
    if (pendingScanCode >= 0) {
        int scan = pendingScanCode;
        pendingScanCode = -1;
        return scan;
    }
    // What the program drew before asking for a key is what the user sees
    // while deciding which key to press.
    PresentIfChanged();
    for (;;) {
        PumpInput();
        if (!Keyboard().empty()) {
            break;
        }
        if (display && displayOpen) {
            waitingForKey = true;
            display->wait(Now() + kIdleWait);
            waitingForKey = false;
        } else {
            // Nobody can type: leave by the Esc path rather than hang.
            Keyboard().push(Key{27, 0x01});
        }
    }
    Key key = Keyboard().pop();
    if (key.character == 0) {
        pendingScanCode = key.scanCode;
    }
    return key.character;
}

int kbhit() {
    platform::PumpInput();
    return pendingScanCode >= 0 || !platform::Keyboard().empty() ? 1 : 0;
}

} // namespace pc
