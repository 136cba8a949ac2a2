// The web display: the canvas takes the chooser's place while the program is
// in the graphics mode. The page's script hands every keydown to
// vistelo_key_down, which answers at once whether the browser must leave the
// key alone; the keys wait here until the machine polls for them. The
// pointer's steps wait in the page's script, and go to the mouse driver one
// at a time, each once the program has read the one before: a press, the
// moves of a drag and the release each reach the program where they
// happened, however many came while it was busy.
#include "web/web_display.h"

#include "emulated_pc/machine.h"
#include "emulated_pc/mouse.h"
#include "emulated_pc/vga.h"
#include "web/page.h"
#include "web/web_keys.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

// Keys pressed since the machine last polled. Like the BIOS buffer it
// drops keys once full.
KeyQueue pressed;
bool screenShown = false;

// The bottom text row: the cells' height is what the rows leave of the
// screen's height, and its text runs to the last cell that shows some.
page::StatusRow StatusRowOf(const Screen& screen) {
    page::StatusRow row;
    const auto rows = static_cast<int>(screen.text.size());
    if (rows == 0) {
        return row;
    }
    row.cellHeight = screen.height / rows;
    row.top = (rows - 1) * row.cellHeight;
    const std::string& text = screen.text.back();
    const std::size_t end = text.find_last_not_of('\0');
    row.cells = end == std::string::npos ? 0 : static_cast<int>(end + 1);
    row.text = text.substr(0, static_cast<std::size_t>(row.cells));
    for (char& c : row.text) {
        c = c == '\0' ? ' ' : c;
    }
    return row;
}

// The emulated monitor's retrace is put just before the browser's next
// frame, by as long as the program took lately from a retrace to a frame
// handed to the page (the most of the last few, and half a millisecond to
// spare): a frame the program copies at the retrace is then drawn on the
// page in that browser frame. The samples already hold the program's late
// wake-ups from its retrace wait (timers in whole milliseconds), so the
// spare only covers what is slower than the slowest of them; every
// millisecond more is a millisecond more for every key.
constexpr int kLeadSamples = 8;
constexpr Duration kLeadSpare = std::chrono::microseconds(500);
std::array<Duration, kLeadSamples> leads{};
int nextLead = 0;

void NoteFrameDrawn() {
    const Duration since = Now() - LastRetraceSeen();
    if (since >= Duration::zero() && since < RetracePeriod()) {
        leads[static_cast<std::size_t>(nextLead)] = since;
        nextLead = (nextLead + 1) % kLeadSamples;
    }
}

void FollowBrowserFrames() {
    Duration since{};
    Duration period{};
    if (!page::BrowserFrames(since, period) || period <= Duration::zero() ||
        since < Duration::zero()) {
        return;
    }
    const Duration lead = std::clamp(*std::max_element(leads.begin(), leads.end()) + kLeadSpare,
                                     kLeadSpare, RetracePeriod() - kLeadSpare);
    const TimePoint now = Now();
    const TimePoint next = now - since + period * (since / period + 1);
    AlignRetrace(next - lead);
}

class WebDisplay final : public Display {
  public:
    bool open() override;
    void close() override;
    void present(const Screen& screen) override;
    ScreenCapacity capacity() const override;
    void poll(KeyQueue& keys) override;
    void wait(TimePoint deadline) override;
    void setTitle(const std::string& title) override;
    std::string settingsName() const override { return "pagina"; }
    bool drawsFromIndices() const override { return true; }
};

bool WebDisplay::open() {
    pressed.clear();
    AttachMouse(true);
    screenShown = true;
    page::ShowScreen();
    return true;
}

void WebDisplay::close() {
    screenShown = false;
    page::HideScreen();
}

// The screen as the VGA holds it, one byte a pixel and the DAC's colours:
// the page looks the colours up (on the graphics card where it can), in the
// rows that changed.
void WebDisplay::present(const Screen& screen) {
    page::DrawScreen(screen.index.data(), screen.palette.data(), screen.width, screen.height,
                     screen.changed, screen.coloursChanged, StatusRowOf(screen));
    NoteFrameDrawn();
}

ScreenCapacity WebDisplay::capacity() const {
    return {page::ViewportWidth(), page::ViewportHeight()};
}

void WebDisplay::poll(KeyQueue& keys) {
    FollowBrowserFrames();
    while (!pressed.empty()) {
        keys.push(pressed.pop());
    }
    page::PointerStep step;
    if (MouseInputUnread() || !page::TakePointerStep(step)) {
        return;
    }
    switch (step.kind) {
    case page::PointerStep::kMove:
        MouseMovedTo(step.a, step.b);
        break;
    case page::PointerStep::kButton:
        MouseButton(step.a, step.b != 0);
        break;
    case page::PointerStep::kWheel:
        MouseWheel(step.a);
        break;
    }
}

void WebDisplay::wait(TimePoint deadline) {
    bool pointerStepReady = !MouseInputUnread() && page::PointerStepWaiting();
    if (pressed.empty() && !pointerStepReady && !DroppedFileWaiting()) {
        page::WaitForKeyUntil(deadline);
    }
}

void WebDisplay::setTitle(const std::string& title) {
    page::SetTitle(title);
}

} // namespace

std::unique_ptr<Display> OpenWebDisplay() {
    return std::make_unique<WebDisplay>();
}

} // namespace platform

// A keydown on the page, while the screen is shown: its code and key name
// are in the buffer of vistelo_key_text (32 bytes each, zero-terminated).
// Returns 1 when the browser must not act on the key too. The program is
// suspended in a wait when this runs, so it only queues the key.
namespace {
char keyText[2][32];
}

extern "C" EMSCRIPTEN_KEEPALIVE char* vistelo_key_text() {
    return keyText[0];
}

// A file or folder dropped on the page while a picture is shown, at `path`
// in the in-memory file system: it joins the viewer's list.
extern "C" EMSCRIPTEN_KEEPALIVE void vistelo_drop_file(const char* path) {
    if (platform::screenShown && path != nullptr) {
        platform::DropFile(path);
    }
}

extern "C" EMSCRIPTEN_KEEPALIVE int vistelo_key_down(unsigned modifiers) {
    keyText[0][31] = keyText[1][31] = '\0';
    if (!platform::screenShown) {
        return 0;
    }
    platform::WebKeyPress press = platform::TranslateWebKey(keyText[0], keyText[1], modifiers);
    if (press.gives) {
        platform::pressed.push(press.key);
    }
    return press.preventBrowserAction ? 1 : 0;
}
