// The window display: the emulated PC's screen in an SDL2 window.
//
// A VGA monitor stretches mode 13h's 320 x 200 pixels over a 4:3 tube, so
// each pixel is 1.2 times as tall as it is wide. The window shows the screen
// the same way: 320 x 240 square units, scaled nearest-neighbour to fit the
// window, black bars where the window's shape differs from 4:3. The SVGA
// modes are shown at the largest whole scale that fits (640 x 400 at 4:3,
// the others in square pixels), black around; the window's own mode is its
// area in real pixels, shown 1:1. The window places the screen in its real
// pixels itself (PlaceInWindow), as the page and the terminal place it, and
// maps the pointer back the same way. The standard modes are offered as far as
// the monitor goes, and the window grows to show one larger than itself.
//
// The mouse is the PC's mouse: motion, buttons and the wheel go to its
// driver, the position mapped through the letterbox onto the 320 x 200
// screen. The pointer stays the system's arrow; in full screen it hides
// after 2 seconds without motion. Files dropped on the window wait for the
// program (pc::getdroppedfile).
#include "window/window_display.h"
#include "emulated_pc/keyboard.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/mode_shape.h"
#include "emulated_pc/mouse.h"
#include "messages/messages.h"
#include "window/display_lost.h"
#include "window/window_keys.h"
#include "window/window_pointer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace platform {
namespace {

// SDL's wait goes back to sleep when a signal interrupts it, so waiting
// wakes this often to let the machine notice a quit request from a signal.
constexpr Duration kLongestSleep = std::chrono::milliseconds(50);
// In full screen the pointer hides after this long without motion.
constexpr Duration kPointerHidesAfter = std::chrono::seconds(2);

class WindowDisplay final : public Display {
  public:
    WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture)
        : window_(window), renderer_(renderer), texture_(texture) {}
    ~WindowDisplay() override;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;

    bool open() override;
    void close() override;
    void present(const Screen& screen) override;
    ScreenCapacity capacity() const override;
    void poll(KeyQueue& keys) override;
    void wait(TimePoint deadline) override;
    void setTitle(const std::string& title) override;
    std::string settingsName() const override { return "janela"; }

  private:
    void redraw();
    bool fitTexture(int width, int height);
    void growFor(int width, int height);
    void handle(const SDL_Event& event, KeyQueue& keys);
    void toggleFullScreen();
    void pointerMoved(int x, int y);
    void hideIdlePointer();
    bool fullScreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    // The last screen shown, for when the window must be drawn again.
    std::vector<std::uint32_t> shown_ =
        std::vector<std::uint32_t>(std::size_t{kScreenWidth} * kScreenHeight);
    int shownWidth_ = kScreenWidth;
    int shownHeight_ = kScreenHeight;
    // The last key press gave its PC key itself, so the text it types (if
    // any) must not give the key a second time.
    bool keyPressGaveKey_ = false;
    bool droppingRepeat_ = false; // the last key press was a repeat dropped
    bool presentedOnce_ = false;
    SDL_Cursor* arrow_ = nullptr;
    TimePoint lastMotion_{};
    bool pointerShown_ = true;
};

// For the start-up benchmark (bench/first_frame.sh): with
// VISTELO_REPORT_FIRST_FRAME set, the wall-clock time at which the first
// frame reached the window goes to standard error.
void ReportFirstFrame() {
    if (std::getenv("VISTELO_REPORT_FIRST_FRAME") == nullptr) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "vistelo: first frame at %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                 now.tv_nsec);
}

WindowDisplay::~WindowDisplay() {
    if (arrow_ != nullptr) {
        SDL_FreeCursor(arrow_);
    }
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

bool WindowDisplay::open() {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    SDL_StartTextInput();
    if (arrow_ == nullptr) {
        arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    }
    if (arrow_ != nullptr) {
        SDL_SetCursor(arrow_);
    }
    SDL_ShowCursor(SDL_ENABLE);
    pointerShown_ = true;
    lastMotion_ = Now();
    AttachMouse(true);
    redraw();
    return true;
}

void WindowDisplay::close() {
    SDL_ShowCursor(SDL_ENABLE);
    SDL_StopTextInput();
    SDL_HideWindow(window_);
    // Let the window system see the window go at once, not at the next wait.
    SDL_PumpEvents();
}

void WindowDisplay::present(const Screen& screen) {
    if (!fitTexture(screen.width, screen.height)) {
        return;
    }
    shown_ = screen.rgb;
    redraw();
    if (!presentedOnce_) {
        presentedOnce_ = true;
        ReportFirstFrame();
    }
}

// A texture for a screen of another size.
bool WindowDisplay::fitTexture(int width, int height) {
    if (width == shownWidth_ && height == shownHeight_) {
        return true;
    }
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                             SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture == nullptr) {
        return false;
    }
    SDL_DestroyTexture(texture_);
    texture_ = texture;
    shownWidth_ = width;
    shownHeight_ = height;
    growFor(width, height);
    return true;
}

// The window's area in real pixels for its own mode; out of full screen
// it may grow as large as its monitor for the standard ones.
ScreenCapacity WindowDisplay::capacity() const {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
        return {};
    }
    ScreenCapacity can{w, h};
    SDL_Rect monitor{};
    int unitsWide = 0, unitsHigh = 0;
    SDL_GetWindowSize(window_, &unitsWide, &unitsHigh);
    int index = SDL_GetWindowDisplayIndex(window_);
    if (!fullScreen() && index >= 0 && SDL_GetDisplayBounds(index, &monitor) == 0 &&
        unitsWide > 0 && unitsHigh > 0) {
        // The monitor in real pixels, as the area is (HiDPI).
        can.largestWidth = monitor.w * w / unitsWide;
        can.largestHeight = monitor.h * h / unitsHigh;
    }
    return can;
}

// A screen larger than the window's area: the window grows to show it
// whole, as far as its monitor goes (in full screen it stays as it is).
void WindowDisplay::growFor(int width, int height) {
    const ShownShape shown = ShownShapeOf(width, height);
    int w = 0, h = 0, unitsWide = 0, unitsHigh = 0;
    SDL_GetWindowSize(window_, &unitsWide, &unitsHigh);
    if (fullScreen() || SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0 ||
        (shown.width <= w && shown.height <= h)) {
        return;
    }
    int wide = std::max(w, shown.width) * unitsWide / w;
    int high = std::max(h, shown.height) * unitsHigh / h;
    SDL_SetWindowSize(window_, wide, high);
    // Moved back onto its monitor where it would now pass its edge.
    SDL_Rect monitor{};
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    int index = SDL_GetWindowDisplayIndex(window_);
    if (index >= 0 && SDL_GetDisplayBounds(index, &monitor) == 0) {
        int left = std::max(monitor.x, std::min(x, monitor.x + monitor.w - wide));
        int top = std::max(monitor.y, std::min(y, monitor.y + monitor.h - high));
        if (left != x || top != y) {
            SDL_SetWindowPosition(window_, left, top);
        }
    }
}

void WindowDisplay::redraw() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const ScreenPlace place = PlaceInWindow(shownWidth_, shownHeight_, w, h);
    const SDL_Rect to{place.left, place.top, place.width, place.height};
    SDL_UpdateTexture(texture_, nullptr, shown_.data(),
                      static_cast<int>(shownWidth_ * sizeof shown_[0]));
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &to);
    SDL_RenderPresent(renderer_);
}

// Set on the hidden window too, so that it is mapped with its title.
void WindowDisplay::setTitle(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}

void WindowDisplay::toggleFullScreen() {
    bool full = fullScreen();
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    lastMotion_ = Now(); // the pointer shows for a while in the new mode
    if (!pointerShown_) {
        SDL_ShowCursor(SDL_ENABLE);
        pointerShown_ = true;
    }
}

void WindowDisplay::pointerMoved(int x, int y) {
    WindowSizes sizes{};
    SDL_GetWindowSize(window_, &sizes.unitsWide, &sizes.unitsHigh);
    SDL_GetRendererOutputSize(renderer_, &sizes.outputWidth, &sizes.outputHeight);
    ScreenPoint at = WindowToScreen(x, y, sizes, shownWidth_, shownHeight_);
    MouseMovedTo(at.x, at.y);
}

void WindowDisplay::hideIdlePointer() {
    if (pointerShown_ && fullScreen() && Now() - lastMotion_ >= kPointerHidesAfter) {
        SDL_ShowCursor(SDL_DISABLE);
        pointerShown_ = false;
    }
}

void WindowDisplay::poll(KeyQueue& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        handle(event, keys);
    }
    hideIdlePointer();
}

void WindowDisplay::handle(const SDL_Event& event, KeyQueue& keys) {
    switch (event.type) {
    case SDL_QUIT: // the close button, as the desktop closes a program: at once
        RequestQuitAtOnce();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            RequestQuitAtOnce();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            redraw();
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        redraw();
        break;
    case SDL_KEYDOWN: {
        WindowKeyPress press = TranslateKeyDown(event.key.keysym.sym, event.key.keysym.mod);
        keyPressGaveKey_ = press.kind != WindowKeyPress::Kind::None;
        // A held key's repeats are dropped while the program has not yet
        // taken the keys before them: holding Space over large pictures
        // flips as fast as they load, and stops when the key is let go.
        droppingRepeat_ = event.key.repeat != 0 && !keys.empty();
        if (droppingRepeat_) {
            break;
        }
        if (press.kind == WindowKeyPress::Kind::PcKey) {
            keys.push(press.key);
        } else if (press.kind == WindowKeyPress::Kind::ToggleFullScreen && event.key.repeat == 0) {
            toggleFullScreen();
        }
        break;
    }
    case SDL_TEXTINPUT:
        if (!keyPressGaveKey_ && !droppingRepeat_) {
            PushTextKeys(event.text.text, keys);
        }
        break;
    case SDL_MOUSEMOTION:
        pointerMoved(event.motion.x, event.motion.y);
        lastMotion_ = Now();
        if (!pointerShown_) {
            SDL_ShowCursor(SDL_ENABLE);
            pointerShown_ = true;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pointerMoved(event.button.x, event.button.y);
        MouseButton(DriverButton(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_MOUSEWHEEL:
        MouseWheel(WheelClicksTowardUser(event.wheel.y, event.wheel.direction));
        break;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            DropFile(event.drop.file);
            SDL_free(event.drop.file);
        }
        break;
    case SDL_DROPTEXT: // text is not a file: let it go
        SDL_free(event.drop.file);
        break;
    default:
        break;
    }
}

void WindowDisplay::wait(TimePoint deadline) {
    Duration left = std::min(deadline - Now(), kLongestSleep);
    if (left <= Duration::zero()) {
        return;
    }
    // Whole milliseconds, rounded up so that the deadline has passed on return.
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // A null event: only wait, leave the event where poll() will find it.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
}

// Four times mode 13h's size on the screen, or less when the desktop is too
// small for that.
int ChooseScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        return 4;
    }
    int scale = 4;
    while (scale > 1 && (kShownWidth * scale > usable.w || kShownHeight * scale > usable.h)) {
        --scale;
    }
    return scale;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// SDL's video drivers for the window systems this session has, in SDL's own
// order of preference.
std::string SessionVideoDrivers() {
    std::string drivers;
    if (Set("DISPLAY")) {
        drivers = "x11";
    }
    if (Set("WAYLAND_DISPLAY")) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
    }
    return drivers;
}

// One line: what failed, where, and SDL's word on why. SDL speaks English
// only, so its words are quoted as its own, not read as part of a sentence
// in the user's language.
std::string SdlError() {
    std::string line =
        Set("DISPLAY")
            ? FormattedMessage("não é possível abrir uma janela em DISPLAY %s (o SDL diz: \"%s\")",
                               std::getenv("DISPLAY"), SDL_GetError())
            : FormattedMessage("não é possível abrir uma janela (o SDL diz: \"%s\")",
                               SDL_GetError());
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

// A 320 x 200 screen needs no graphics card: SDL's own renderer drawing
// into the window system's shared-memory framebuffer scales it in a couple
// of milliseconds, and it starts without loading an OpenGL driver (on a
// machine without a GPU, Mesa's software GL alone costs over 70 ms before
// the first frame). Where the window system has no such framebuffer
// (Wayland), or SDL_RENDER_DRIVER asks for one, SDL's choice is taken.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
    if (!Set("SDL_RENDER_DRIVER")) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) {
            return renderer;
        }
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    return SDL_CreateRenderer(window, -1, 0);
}

// SDL's video for this session's window systems; false, with SDL's word
// in `error`, when it cannot start.
bool StartVideo(std::string& error) {
    // The host catches SIGINT and SIGTERM to leave by the Esc path; SDL must
    // not put its own handlers in their place.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    // Left to itself SDL falls back to drivers that show nothing (an
    // off-screen one) when there is no window system; take only the window
    // systems of this session, unless SDL_VIDEODRIVER says otherwise.
    if (!Set("SDL_VIDEODRIVER")) {
        std::string drivers = SessionVideoDrivers();
        if (drivers.empty()) {
            error = Message("não é possível abrir uma janela: não há sessão gráfica (DISPLAY e "
                            "WAYLAND_DISPLAY não estão definidas)");
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SdlError();
        SDL_Quit();
        return false;
    }
    return true;
}

} // namespace

bool ShowMessageWindow(const std::string& text) {
    std::string error;
    if (!StartVideo(error)) {
        return false;
    }
    std::string message = text;
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    SDL_MessageBoxButtonData ok{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    SDL_MessageBoxData box{
        SDL_MESSAGEBOX_ERROR, nullptr, "vistelo", message.c_str(), 1, &ok, nullptr};
    int pressed = -1;
    bool shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    SDL_Quit();
    return shown;
}

std::unique_ptr<Display> OpenWindowDisplay(const std::string& title, std::string& error) {
    // A picture viewer, not a game: let the desktop's compositor and screen
    // saver carry on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (!StartVideo(error)) {
        return nullptr;
    }
    // Everything that can fail is made now, hidden, before the program
    // changes anything; open() only shows it.
    int scale = ChooseScale();
    SDL_Window* window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kShownWidth * scale,
        kShownHeight * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer = window ? CreateRenderer(window) : nullptr;
    SDL_Texture* texture = nullptr;
    if (renderer != nullptr) {
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                    kScreenWidth, kScreenHeight);
    }
    if (texture == nullptr) {
        error = SdlError();
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
        return nullptr;
    }
    SDL_StopTextInput(); // until the window is shown
    EndTheRunWhenTheDisplayIsLost();
    return std::make_unique<WindowDisplay>(window, renderer, texture);
}

} // namespace platform
