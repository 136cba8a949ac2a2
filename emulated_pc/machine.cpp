#include "emulated_pc/machine.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/console.h"
#include "emulated_pc/mouse.h"
#include "emulated_pc/pc.h"
#include "emulated_pc/segments.h"
#include "emulated_pc/settings.h"
#include "emulated_pc/vesa.h"
#include "emulated_pc/vga.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

std::unique_ptr<Display> display;
DisplayFactory displayFactory = nullptr;
bool displayOpen = false;
bool displayFailed = false;
byte videoMode = 3;
std::vector<unsigned> delays;
bool delaysAtOnce = false;
int pendingScanCode = -1; // the second half of an extended key, for getch
bool waitingForKey = false;

// What was last shown, to tell whether anything changed.
std::vector<byte> shownMemory;
bool shownOnce = false;
byte shownMask = 0xFF;
Screen screen;

constexpr Duration kIdleWait = std::chrono::seconds(1);

std::string title;
bool titleChanged = false; // a display that shows it in the screen needs a frame
// Standard error written while a display covered it, and how much of it
// to keep at most.
std::string heldErrors;
constexpr std::size_t kMostHeld = 64 * 1024;

// The text written while no screen was shown, and how much to keep.
std::string textWritten;
constexpr std::size_t kMostTextKept = 16 * 1024;
bool screenShownOnce = false;
// What the open display could show when last asked, and whether that has
// changed since the program last looked.
ScreenCapacity shownCapacity;
bool displayChanged = false;

void WriteErrors(const std::string& text) {
    if (!displayOpen) {
        KeepWrittenText(text.data(), text.size());
    }
    // What went to standard output before comes first where both reach
    // one file or terminal.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void CloseDisplay() {
    if (display && displayOpen) {
        display->close();
        AttachMouse(false);
    }
    displayOpen = false;
    if (!heldErrors.empty()) {
        WriteErrors(heldErrors);
        heldErrors.clear();
    }
}

// Tells a display that has just come into use the title set so far.
void GiveTitleTo(Display* newDisplay) {
    if (newDisplay != nullptr && !title.empty()) {
        newDisplay->setTitle(title);
    }
}

// The length of the UTF-8 character at `s` (up to `left` bytes), or 0 when
// it is not one a title may show: a control character of either set, or
// bytes that are not UTF-8.
std::size_t ShowableCharacter(const unsigned char* s, std::size_t left) {
    unsigned c = s[0];
    if (c < 0x80) {
        return c >= 0x20 && c != 0x7F ? 1 : 0;
    }
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || length > left || c > 0xF4) {
        return 0;
    }
    unsigned code = c & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (s[i] & 0x3F);
    }
    static constexpr unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    bool overlong = code < kLeast[length];
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    bool c1 = code >= 0x80 && code <= 0x9F;
    return overlong || surrogate || c1 || code > 0x10FFFF ? 0 : length;
}

std::string CleanTitle(const char* text) {
    std::string clean;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t left = std::strlen(text);
    while (left > 0) {
        std::size_t n = ShowableCharacter(s, left);
        if (n == 0) {
            clean += '?';
            n = 1;
        } else {
            clean.append(reinterpret_cast<const char*>(s), n);
        }
        s += n;
        left -= n;
    }
    return clean;
}

// A display, from the factory if none was installed; false if none.
bool HaveDisplay() {
    if (!display && displayFactory != nullptr && !displayFailed) {
        display = displayFactory();
        displayFailed = display == nullptr;
        GiveTitleTo(display.get());
    }
    return display != nullptr;
}

void EnterGraphicsMode() {
    if (HaveDisplay() && !displayOpen) {
        displayOpen = display->open();
        screenShownOnce = screenShownOnce || displayOpen;
        shownCapacity = display->capacity();
        displayChanged = false;
        if (!displayOpen) {
            displayFailed = true;
            RequestQuit();
        }
    }
}

} // namespace

void KeepWrittenText(const char* text, std::size_t length) {
    textWritten.append(text, std::min(length, kMostTextKept - textWritten.size()));
}

const std::string& TextWritten() {
    return textWritten;
}

bool ScreenShownOnce() {
    return screenShownOnce;
}

void ResetMachine() {
    CloseDisplay();
    textWritten.clear();
    screenShownOnce = false;
    shownCapacity = ScreenCapacity{};
    displayChanged = false;
    display.reset();
    displayFactory = nullptr;
    displayFailed = false;
    videoMode = 3;
    delays.clear();
    pendingScanCode = -1;
    shownOnce = false;
    title.clear();
    titleChanged = false;
    std::memset(videoMemory, 0, sizeof videoMemory);
    LeaveSvgaMode();
    ForgetSegments();
    ResetVga();
    ResetConsole();
    ResetMouse();
    ForgetDroppedFiles();
    InstallSettingsStore(nullptr);
    Keyboard().clear();
    ForgetQuitRequests();
}

void InstallDisplay(std::unique_ptr<Display> newDisplay) {
    CloseDisplay();
    display = std::move(newDisplay);
    GiveTitleTo(display.get());
}

const std::string& ProgramTitle() {
    return title;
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

void UseDelaysAtOnce(bool atOnce) {
    delaysAtOnce = atOnce;
}

const std::vector<unsigned>& DelaysCalled() {
    return delays;
}

bool WaitingForKey() {
    return waitingForKey;
}

bool GraphicsModeSet() {
    return videoMode == 0x13 || SvgaMode() != 0;
}

ScreenCapacity DisplayCapacity() {
    return HaveDisplay() ? display->capacity() : ScreenCapacity{};
}

bool TakeDisplayChanged() {
    bool changed = displayChanged;
    displayChanged = false;
    return changed;
}

// The screen of the current mode, from the pixels of video memory through
// the mask and the colour table.
void BuildScreen(Screen& out) {
    BuildScreen(out, true);
}

void BuildScreen(Screen& out, bool withColours) {
    const ScreenGeometry& g = CurrentGeometry();
    out.width = 0; // no rows kept: all of them built
    BuildScreenRows(out, RowSpan{0, g.height}, true, withColours);
}

namespace {

// The rows of mode 13h's screen that differ from `shown`, from the first
// to the last that does.
RowSpan DifferingRows(const byte* shown, const byte* pixels, int width, int height) {
    const auto rowBytes = static_cast<std::size_t>(width);
    auto differs = [&](int y) {
        std::size_t at = std::size_t(y) * rowBytes;
        return std::memcmp(shown + at, pixels + at, rowBytes) != 0;
    };
    int first = 0;
    while (first < height && !differs(first)) {
        ++first;
    }
    int end = height;
    while (end > first && !differs(end - 1)) {
        --end;
    }
    return {first, end};
}

} // namespace

// Only `rows` are read again when `out` is of the mode's size; the others
// are as they were. The colour of each pixel is looked up again in every
// row when `coloursChanged`.
void BuildScreenRows(Screen& out, RowSpan rows, bool coloursChanged, bool withColours) {
    const ScreenGeometry& g = CurrentGeometry();
    const byte* pixels = ScreenPixels();
    const byte mask = Dac().mask;
    const auto width = static_cast<std::size_t>(g.width);
    const std::size_t count = width * std::size_t(g.height);
    if (out.width != g.width || out.height != g.height || out.index.size() != count) {
        rows = RowSpan{0, g.height};
        coloursChanged = true;
    }
    out.width = g.width;
    out.height = g.height;
    out.index.resize(count);
    for (int c = 0; c < 256; ++c) {
        out.palette[static_cast<std::size_t>(c)] = TableColour(static_cast<byte>(c));
    }
    for (int y = rows.first; y < rows.end; ++y) {
        const byte* row = pixels + std::size_t(y) * std::size_t(g.bytesPerLine);
        byte* to = out.index.data() + std::size_t(y) * width;
        if (mask == 0xFF) {
            std::memcpy(to, row, width);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                to[x] = row[x] & mask;
            }
        }
    }
    // The colour each pixel shows, through the mask and the table.
    const bool allColours = coloursChanged || out.rgb.size() != count;
    out.rgb.resize(withColours ? count : 0);
    const std::size_t from = allColours ? 0 : std::size_t(rows.first) * width;
    const std::size_t to = allColours ? out.rgb.size() : std::size_t(rows.end) * width;
    for (std::size_t i = from; i < to && i < out.rgb.size(); ++i) {
        out.rgb[i] = out.palette[out.index[i]];
    }
    out.changed = rows;
    out.coloursChanged = coloursChanged;
    VisibleText(out.text);
}

void PresentIfChanged() {
    if (!displayOpen || !GraphicsModeSet() || QuitAtOnceRequested()) {
        return;
    }
    const ScreenGeometry& g = CurrentGeometry();
    std::size_t count = std::size_t(g.width) * std::size_t(g.height);
    bool paletteChanged = TakePaletteChanged();
    RowSpan rows;
    if (SvgaMode() != 0) {
        rows = TakeSvgaScreenChanges();
        if (!shownOnce) {
            rows = RowSpan{0, g.height};
        }
    } else {
        const byte* pixels = ScreenPixels();
        if (!shownOnce || shownMemory.size() != count) {
            rows = RowSpan{0, g.height};
            shownMemory.assign(pixels, pixels + count);
        } else {
            rows = DifferingRows(shownMemory.data(), pixels, g.width, g.height);
            const std::size_t from = std::size_t(rows.first) * std::size_t(g.width);
            const std::size_t to = std::size_t(rows.end) * std::size_t(g.width);
            std::copy(pixels + from, pixels + to,
                      shownMemory.begin() + static_cast<std::ptrdiff_t>(from));
        }
    }
    // The mask is in every index: a new one changes them all.
    if (Dac().mask != shownMask) {
        shownMask = Dac().mask;
        rows = RowSpan{0, g.height};
    }
    if (!paletteChanged && rows.empty() && !titleChanged) {
        return;
    }
    titleChanged = false;
    const bool first = !shownOnce;
    shownOnce = true;
    BuildScreenRows(screen, rows, paletteChanged || first, !display->drawsFromIndices());
    display->present(screen);
}

void PumpInput() {
    if (display && displayOpen) {
        display->poll(Keyboard());
        // A window resized or made full screen, a terminal grown: the
        // program hears of it as it hears of a drop.
        ScreenCapacity now = display->capacity();
        displayChanged = displayChanged || now != shownCapacity;
        shownCapacity = now;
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
    if (SetSvgaModeByOemNumber(mode, keepMemory)) {
        return; // the card's own number for an SVGA mode
    }
    LeaveSvgaMode();
    SetRetraceRate(70);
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
        shownMemory.clear();
        shownMemory.shrink_to_fit();
    }
    videoMode = mode;
}

bool OpenDisplayForGraphics() {
    EnterGraphicsMode();
    return displayOpen;
}

void SvgaModeEntered(byte biosNumber, bool fresh) {
    videoMode = biosNumber;
    if (fresh) {
        LoadDefaultColours();
        ResetConsole();
    }
    shownOnce = false;
}

// INT 2Fh, AX = 1680h, as the DOS box of Windows offered it: the program
// has nothing to do until input arrives. The screen is shown, and unless a
// key, unread mouse input or a dropped file is already there the machine
// blocks in the display's wait, which returns on any of them (or after a
// second, when the program looks again). With no display nobody can type,
// and Esc is queued, as a key wait does.
void ReleaseTimeSlice() {
    PresentIfChanged();
    PumpInput();
    if (!Keyboard().empty() || pendingScanCode >= 0 || MouseInputUnread() || DroppedFileWaiting() ||
        displayChanged) {
        return;
    }
    if (display && displayOpen) {
        waitingForKey = true;
        display->wait(Now() + kIdleWait);
        waitingForKey = false;
        PumpInput();
    } else {
        Keyboard().push(Key{27, 0x01});
    }
}

} // namespace platform

namespace pc {

int int86(int intno, REGS* inregs, REGS* outregs) {
    SREGS segregs{};
    return int86x(intno, inregs, outregs, &segregs);
}

int int86x(int intno, REGS* inregs, REGS* outregs, SREGS* segregs) {
    REGS regs = *inregs;
    if (intno == 0x10) {
        switch (regs.h.ah) {
        case 0x0F:
            regs.h.al = platform::videoMode;
            regs.h.ah = platform::SvgaMode() != 0
                            ? static_cast<byte>(platform::CurrentGeometry().textColumns)
                        : platform::videoMode == 0x13 ? 40
                                                      : 80;
            regs.h.bh = 0;
            break;
        case 0x00:
            platform::SetVideoMode(regs.h.al);
            break;
        case 0x11:
            // AX = 1130h, font information: CX the character height, DL
            // the bottom text row (rows - 1); BH = 03h or 06h asks where
            // the 8 x 8 or the 8 x 16 font is: ES its segment, BP 0000h
            // (which REGS does not carry: each font starts its segment).
            if (regs.h.al == 0x30) {
                bool graphics = platform::GraphicsModeSet();
                const platform::ScreenGeometry& g = platform::CurrentGeometry();
                regs.x.cx = static_cast<std::uint16_t>(graphics ? g.cellHeight : 16);
                regs.h.dl = static_cast<byte>((graphics ? g.textRows : 25) - 1);
                if (regs.h.bh == 0x03 || regs.h.bh == 0x06) {
                    segregs->es = platform::FontSegment(regs.h.bh == 0x06 ? 16 : 8);
                }
            }
            break;
        case 0x4F:
            platform::VesaInterrupt(regs, *segregs);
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
    } else if (intno == 0x2F) {
        if (regs.x.ax == 0x1680) {
            platform::ReleaseTimeSlice();
            regs.h.al = 0x00; // released
        }
    } else if (intno == 0x33) {
        platform::MouseInterrupt(regs);
    }
    *outregs = regs;
    return regs.x.ax;
}

void delay(unsigned milliseconds) {
    using namespace platform;
    delays.push_back(milliseconds);
    TimePoint deadline = Now() + std::chrono::milliseconds(milliseconds);
    PresentIfChanged();
    if (delaysAtOnce) {
        PumpInput();
        return;
    }
    for (;;) {
        PumpInput();
        if (Now() >= deadline || QuitAtOnceRequested()) {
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

int eprintf(const char* format, ...) {
    using namespace platform;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    if (display && displayOpen && display->coversStandardError()) {
        if (heldErrors.size() + text.size() <= kMostHeld) {
            heldErrors += text;
        }
    } else {
        WriteErrors(text);
    }
    return length;
}

void settitle(const char* text) {
    using namespace platform;
    std::string clean = CleanTitle(text);
    if (clean == title) {
        return;
    }
    title = std::move(clean);
    titleChanged = true;
    if (display) {
        display->setTitle(title);
    }
}

int displaychanged() {
    platform::PumpInput();
    return platform::TakeDisplayChanged() ? 1 : 0;
}

int kbhit() {
    platform::PumpInput();
    return pendingScanCode >= 0 || !platform::Keyboard().empty() ? 1 : 0;
}

} // namespace pc
