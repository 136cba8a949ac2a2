#include "terminal/terminal_display.h"
#include "messages/messages.h"

#include "terminal/kitty_image.h"
#include "terminal/pixel_frame.h"
#include "terminal/sixel.h"
#include "terminal/tty_cells.h"
#include "terminal/tty_keys.h"
#include "terminal/tty_mode.h"
#include "terminal/tty_mouse.h"
#include "terminal/tty_query.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;
// A terminal that tells neither its size in pixels nor its cells'.
constexpr int kFallbackCellWidth = 10;
constexpr int kFallbackCellHeight = 20;
// Written at most this much at a time, each time the terminal can take
// more: a frame that cannot go out at once is finished later, and the
// frames presented meanwhile are dropped but the newest.
constexpr std::size_t kWriteChunk = 4096;
// How long a frame may wait for the terminal to take it before the next
// frames are dropped instead (a fade's steps are 100 ms apart), and how
// long the last one before giving the terminal back may (a terminal that
// takes nothing for that long is gone).
constexpr Duration kFrameWait = std::chrono::milliseconds(40);
constexpr Duration kCloseWait = std::chrono::seconds(1);
// Answers that miss the wait at start may still come over a slow link;
// until then, or until the last of them is in, an ESC may begin one.
constexpr Duration kLateAnswers = std::chrono::seconds(2);

// The same terminal: standard error would write over the picture.
bool SameTerminal(int a, int b) {
    struct stat first {};
    struct stat second {};
    return isatty(a) != 0 && isatty(b) != 0 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool Is(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

// 24-bit colour where the terminal says it has it (COLORTERM, as terminals
// and SSH pass it on), else xterm's 256; VISTELO_COLORS=256 or 24bit
// decides instead. False, with `error` set, for any other VISTELO_COLORS.
bool ChooseColours(TerminalColours& colours, std::string& error) {
    if (Set("VISTELO_COLORS")) {
        if (Is("VISTELO_COLORS", "256") || Is("VISTELO_COLORS", "24bit")) {
            colours =
                Is("VISTELO_COLORS", "256") ? TerminalColours::Xterm256 : TerminalColours::Direct;
            return true;
        }
        error = FormattedMessage("VISTELO_COLORS deve ser 256 ou 24bit, e não \"%s\"",
                                 std::getenv("VISTELO_COLORS"));
        return false;
    }
    bool direct = Is("COLORTERM", "truecolor") || Is("COLORTERM", "24bit");
    colours = direct ? TerminalColours::Direct : TerminalColours::Xterm256;
    return true;
}

// VISTELO_TERMINAL_GRAPHICS chooses how to draw instead of the terminal's
// answers. False, with `error` set, for a value it does not know.
bool ChooseForcedGraphics(std::optional<TerminalGraphics>& forced, std::string& error) {
    if (!Set("VISTELO_TERMINAL_GRAPHICS")) {
        return true;
    }
    forced = GraphicsNamed(std::getenv("VISTELO_TERMINAL_GRAPHICS"));
    if (!forced) {
        error = FormattedMessage(
            "VISTELO_TERMINAL_GRAPHICS deve ser kitty, sixel ou blocks, e não \"%s\"",
            std::getenv("VISTELO_TERMINAL_GRAPHICS"));
        return false;
    }
    return true;
}

class TerminalDisplay : public Display {
  public:
    TerminalDisplay(int in, int out, const termios& saved, TerminalColours colours,
                    std::optional<TerminalGraphics> forced)
        : in_(in), out_(out), saved_(saved), forced_(forced), colours_(colours),
          sharesErrors_(SameTerminal(STDERR_FILENO, out)),
          // The Linux console has no title nor xterm's mouse, and prints
          // what it does not know.
          titles_(!Is("TERM", "linux")), mouse_(!Is("TERM", "linux")) {}
    ~TerminalDisplay() override { close(); }

    bool open() override;
    void close() override;
    void present(const Screen& screen) override;
    ScreenCapacity capacity() const override;
    void poll(KeyQueue& keys) override;
    void wait(TimePoint deadline) override;
    std::string error() const override { return error_; }
    void setTitle(const std::string& title) override;
    bool coversStandardError() const override { return open_ && sharesErrors_; }
    std::string settingsName() const override { return "terminal"; }

  private:
    void appendTitle(std::string& out);
    TerminalLayout currentLayout() const;
    PixelLayout currentPixelLayout() const;
    void askTheTerminal();
    std::string leaveSequence() const;
    void draw();
    void drawPixels();
    void send(const std::string& bytes);
    bool flush(Duration patience);
    void drawWaitingFrame();
    void readInput(KeyQueue& keys);
    void inputGone();

    int in_;
    int out_;
    termios saved_;
    bool open_ = false;
    bool inputClosed_ = false;
    bool outputBroken_ = false;
    std::string error_;
    std::optional<TerminalGraphics> forced_;
    TerminalGraphics graphics_ = TerminalGraphics::Blocks;
    bool asked_ = false;
    TerminalAbilities abilities_;
    KeyQueue early_; // typed while the terminal was being asked
    TerminalKeyDecoder decoder_;
    std::unique_ptr<Screen> screen_; // the last screen presented
    TerminalCells shown_;            // what the terminal shows now
    bool terminalKnown_ = false;     // false: shown_ must not be trusted
    TerminalCells next_;
    std::string output_;
    std::string pending_; // output not yet taken by the terminal, from pendingAt_
    std::size_t pendingAt_ = 0;
    bool frameWaiting_ = false; // a screen came while pending_ was going out
    PixelLayout shownPixels_;
    std::unique_ptr<Screen> imageShown_; // the picture rows of the image on the terminal
    SixelScratch sixel_;
    KittyScratch kitty_;
    TerminalColours colours_;
    bool sharesErrors_;
    bool titles_;
    bool mouse_; // xterm's mouse reporting is asked for
    std::string title_;
    bool titleSent_ = false;
};

bool TerminalDisplay::open() {
    if (open_) {
        return true;
    }
    std::fflush(stdout); // text the console wrote comes before the picture
    if (!TakeTerminal(in_, out_, saved_, error_, mouse_)) {
        return false;
    }
    AttachMouse(mouse_);
    open_ = true;
    terminalKnown_ = false;
    titleSent_ = false;
    if (!asked_) {
        askTheTerminal();
        asked_ = true;
    }
    SetLeaveSequence(leaveSequence());
    if (graphics_ == TerminalGraphics::Sixel) {
        send("\x1b[?1070s\x1b[?1070h"); // each image its own colour registers
    }
    return true;
}

// Asks once, at the first open; a terminal does not change what it can.
// The Linux console would print kitty's question, and speaks neither.
void TerminalDisplay::askTheTerminal() {
    if (forced_ == TerminalGraphics::Blocks || (!forced_ && Is("TERM", "linux"))) {
        graphics_ = TerminalGraphics::Blocks;
        return;
    }
    send(kTerminalQuestions);
    flush(kCloseWait);
    TimePoint giveUp = Now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    decoder_.awaitAnswers(giveUp + kLateAnswers);
    while (!abilities_.attributes && !inputClosed_) {
        Duration left = giveUp - Now();
        if (left <= Duration::zero()) {
            break;
        }
        pollfd ready{in_, POLLIN, 0};
        int n = ::poll(&ready, 1, static_cast<int>(left.count() / 1'000'000) + 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || (ready.revents & POLLIN) == 0) {
            break;
        }
        char bytes[512];
        ssize_t got = read(in_, bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), Now(), early_);
        for (const std::string& answer : decoder_.takeAnswers()) {
            NoteAnswer(answer, abilities_);
        }
    }
    decoder_.takeMouseReports(); // pointed before the picture was there
    // The text area's size in pixels is the window's now: turned into the
    // cells' size now, so that a terminal grown later keeps its cells.
    winsize size{};
    if ((abilities_.cellWidth <= 0 || abilities_.cellHeight <= 0) && abilities_.areaWidth > 0 &&
        abilities_.areaHeight > 0 && ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 &&
        size.ws_row != 0) {
        abilities_.cellWidth = abilities_.areaWidth / size.ws_col;
        abilities_.cellHeight = abilities_.areaHeight / size.ws_row;
    }
    graphics_ = forced_ ? *forced_ : ChooseGraphics(abilities_);
}

// What must go before the terminal is given back: the end of an image cut
// short (ST ends a sixel image; kitty's last chunk ends its upload), then
// kitty's image deleted or the colour registers' mode as it was.
std::string TerminalDisplay::leaveSequence() const {
    switch (graphics_) {
    case TerminalGraphics::Kitty:
        return std::string("\x1b\\\x1b_Gq=2,m=0;\x1b\\") + kKittyDeleteImage;
    case TerminalGraphics::Sixel:
        return "\x1b\\\x1b[?1070r";
    case TerminalGraphics::Blocks:
        break;
    }
    return {};
}

void TerminalDisplay::close() {
    if (!open_) {
        return;
    }
    flush(kCloseWait); // an image cut short would swallow what gives the terminal back
    GiveTerminalBack();
    open_ = false;
    screen_.reset();
    imageShown_.reset();
    pending_.clear();
    pendingAt_ = 0;
    frameWaiting_ = false;
}

TerminalLayout TerminalDisplay::currentLayout() const {
    winsize size{};
    int width = screen_ ? screen_->width : kScreenWidth;
    int height = screen_ ? screen_->height : kScreenHeight;
    int rows = screen_ ? PictureRowsOf(*screen_) : kPictureRows;
    if (ioctl(out_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return LayOutTerminal(kFallbackColumns, kFallbackRows, width, height, rows);
    }
    return LayOutTerminal(size.ws_col, size.ws_row, width, height, rows);
}

ScreenCapacity TerminalDisplay::capacity() const {
    if (graphics_ != TerminalGraphics::Blocks) {
        // Real pixels: the cells above the text line, at the cells' size.
        PixelLayout pixels = currentPixelLayout();
        int width = pixels.columns * pixels.cellWidth;
        int height = (pixels.rows - 1) * pixels.cellHeight;
        if (graphics_ == TerminalGraphics::Sixel && abilities_.sixelWidth > 0) {
            width = std::min(width, abilities_.sixelWidth);
        }
        if (graphics_ == TerminalGraphics::Sixel && abilities_.sixelHeight > 0) {
            height = std::min(height, abilities_.sixelHeight);
        }
        return {width, height};
    }
    winsize size{};
    if (ioctl(out_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return TerminalCapacity(kFallbackColumns, kFallbackRows);
    }
    return TerminalCapacity(size.ws_col, size.ws_row);
}

// The cells' size from the terminal's own account of its pixels (most
// fill it in for TIOCGWINSZ), else from its answers, else a guess.
PixelLayout TerminalDisplay::currentPixelLayout() const {
    winsize size{};
    int columns = kFallbackColumns;
    int rows = kFallbackRows;
    int cellWidth = 0;
    int cellHeight = 0;
    if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 && size.ws_row != 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        cellWidth = size.ws_xpixel / size.ws_col;
        cellHeight = size.ws_ypixel / size.ws_row;
    }
    if (cellWidth <= 0 || cellHeight <= 0) {
        cellWidth = abilities_.cellWidth;
        cellHeight = abilities_.cellHeight;
    }
    if (cellWidth <= 0 || cellHeight <= 0) {
        int width = abilities_.areaWidth > 0 ? abilities_.areaWidth : abilities_.sixelWidth;
        int height = abilities_.areaHeight > 0 ? abilities_.areaHeight : abilities_.sixelHeight;
        cellWidth = width / columns;
        cellHeight = height / rows;
    }
    if (cellWidth <= 0 || cellHeight <= 0) {
        cellWidth = kFallbackCellWidth;
        cellHeight = kFallbackCellHeight;
    }
    int mostWidth = graphics_ == TerminalGraphics::Sixel ? abilities_.sixelWidth : 0;
    int mostHeight = graphics_ == TerminalGraphics::Sixel ? abilities_.sixelHeight : 0;
    if (screen_) {
        return LayOutPixels(columns, rows, cellWidth, cellHeight, screen_->width, screen_->height,
                            PictureRowsOf(*screen_), mostWidth, mostHeight);
    }
    return LayOutPixels(columns, rows, cellWidth, cellHeight, kScreenWidth, kScreenHeight,
                        kPictureRows, mostWidth, mostHeight);
}

// Sends what changed since the last screen; everything when the size
// changed (AppendCellChanges sees another layout) or the terminal's content
// is not known.
void TerminalDisplay::draw() {
    if (!screen_) {
        return;
    }
    if (graphics_ != TerminalGraphics::Blocks) {
        drawPixels();
        return;
    }
    ScreenToCells(*screen_, currentLayout(), next_, title_, colours_);
    output_.clear();
    if (!terminalKnown_) {
        titleSent_ = false; // back from Ctrl+Z, the shell may have set its own
    }
    appendTitle(output_);
    AppendCellChanges(next_, terminalKnown_ ? &shown_ : nullptr, output_);
    send(output_);
    std::swap(shown_, next_);
    terminalKnown_ = true;
}

// The text row as cells, as with the half blocks, and the picture as one
// image over the cells above it, sent only when the picture's pixels or
// its colours changed (or the terminal must be drawn anew): the text row's
// pixels in video memory (a key's echo, the offset) go as text alone.
void TerminalDisplay::drawPixels() {
    PixelLayout layout = currentPixelLayout();
    bool full = !terminalKnown_ || !(layout == shownPixels_);
    ScreenToCells(*screen_, layout.text, next_, title_, colours_);
    output_.clear();
    if (!terminalKnown_) {
        titleSent_ = false;
    }
    appendTitle(output_);
    AppendCellChanges(next_, full ? nullptr : &shown_, output_);
    IndexedFrame frame = PictureOf(*screen_);
    const std::size_t pictureBytes = static_cast<std::size_t>(frame.stride) * frame.height;
    bool pictureChanged = full || !imageShown_ || imageShown_->width != frame.width ||
                          imageShown_->index.size() != pictureBytes ||
                          std::memcmp(imageShown_->index.data(), frame.index, pictureBytes) != 0 ||
                          imageShown_->palette != screen_->palette;
    if (pictureChanged && layout.width > 0) {
        output_ +=
            "\x1b[" + std::to_string(layout.top + 1) + ';' + std::to_string(layout.left + 1) + 'H';
        if (graphics_ == TerminalGraphics::Sixel) {
            AppendSixelImage(frame, layout.width, layout.height, output_, sixel_);
        } else {
            AppendKittyImage(frame, layout.width, layout.height, output_, kitty_);
        }
        if (!imageShown_) {
            imageShown_ = std::make_unique<Screen>();
        }
        imageShown_->width = frame.width;
        imageShown_->index.assign(frame.index, frame.index + pictureBytes);
        imageShown_->palette = screen_->palette;
    }
    send(output_);
    std::swap(shown_, next_);
    shownPixels_ = layout;
    terminalKnown_ = true;
}

// The terminal's title (OSC 2), when it has not been sent yet. Taking the
// terminal saved the title it had, and giving it back restores it.
void TerminalDisplay::appendTitle(std::string& out) {
    if (titleSent_ || !titles_ || title_.empty()) {
        return;
    }
    out += "\x1b]2;";
    for (char c : title_) {
        auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7F ? '?' : c;
    }
    out += "\x1b\\";
    titleSent_ = true;
}

// Drawn with the next screen presented, the one it belongs to.
void TerminalDisplay::setTitle(const std::string& title) {
    title_ = title;
    titleSent_ = false;
}

void TerminalDisplay::present(const Screen& screen) {
    if (!open_) {
        return;
    }
    if (!screen_) {
        screen_ = std::make_unique<Screen>();
    }
    *screen_ = screen;
    if (TakeRedrawRequest()) {
        terminalKnown_ = false;
    }
    if (!flush(Duration::zero())) {
        frameWaiting_ = true; // the last frame is still going out: drawn after it
        return;
    }
    frameWaiting_ = false;
    draw();
}

// The newest screen presented while the last frame was going out, once it
// is out: the frames between are dropped, and the fades keep their time.
void TerminalDisplay::drawWaitingFrame() {
    if (flush(Duration::zero()) && frameWaiting_) {
        frameWaiting_ = false;
        draw();
    }
}

// Queues a frame and sends what the terminal takes now.
void TerminalDisplay::send(const std::string& bytes) {
    if (outputBroken_) {
        return;
    }
    pending_.append(bytes);
    flush(kFrameWait);
}

// Sends what is pending, a chunk at a time, while the terminal takes it
// within `patience`. True when all is out.
bool TerminalDisplay::flush(Duration patience) {
    TimePoint giveUp = Now() + patience;
    while (pendingAt_ < pending_.size() && !outputBroken_) {
        pollfd ready{out_, POLLOUT, 0};
        Duration wait = std::max(giveUp - Now(), Duration::zero());
        int n = ::poll(&ready, 1, static_cast<int>(wait.count() / 1'000'000));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 && Now() < giveUp) {
            continue;
        }
        if (n == 0 && patience < kCloseWait) {
            return false;
        }
        if (n <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            outputBroken_ = true; // hung up: the rest of the run shows nothing
            break;
        }
        std::size_t left = std::min(pending_.size() - pendingAt_, kWriteChunk);
        ssize_t written = write(out_, pending_.data() + pendingAt_, left);
        if (written > 0) {
            pendingAt_ += static_cast<std::size_t>(written);
            if (patience >= kCloseWait) {
                giveUp = Now() + patience; // a second without progress, not for all of it
            }
        } else if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        } else {
            outputBroken_ = true;
        }
    }
    pending_.clear();
    pendingAt_ = 0;
    return true;
}

void TerminalDisplay::inputGone() {
    if (!inputClosed_) {
        inputClosed_ = true;
        RequestQuit(); // nobody can type any more: leave by the Esc path
    }
}

void TerminalDisplay::readInput(KeyQueue& keys) {
    // Whatever has arrived, a bounded amount at a time; keys that find
    // the buffer full are dropped as the BIOS drops them.
    bool drained = false;
    TimePoint looked{};
    for (int reads = 0; reads < 16 && !inputClosed_; ++reads) {
        looked = Now(); // before looking: whatever comes after is not late
        pollfd ready{in_, POLLIN, 0};
        int n = ::poll(&ready, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            drained = n == 0;
            break;
        }
        if ((ready.revents & POLLIN) == 0) {
            inputGone();
            break;
        }
        char bytes[256];
        ssize_t got = read(in_, bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            inputGone();
            break;
        }
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), Now(), keys);
    }
    // A sequence is only cut short once nothing more of it was waiting:
    // bytes read late, after a slow frame or a stop, may have come in time.
    if (drained || inputClosed_) {
        decoder_.expire(inputClosed_ ? TimePoint::max() : looked, keys);
    }
    decoder_.takeAnswers(); // late answers to the questions asked at start
    std::vector<TerminalMouseReport> reports = decoder_.takeMouseReports();
    if (!reports.empty() && mouse_) {
        if (graphics_ != TerminalGraphics::Blocks) {
            PixelLayout pixels = currentPixelLayout();
            for (const TerminalMouseReport& report : reports) {
                GiveMouseReport(report, CellToScreen(pixels, report.column, report.row));
            }
        } else {
            TerminalLayout layout = currentLayout();
            for (const TerminalMouseReport& report : reports) {
                GiveMouseReport(report, CellToScreen(layout, report.column, report.row));
            }
        }
    }
}

void TerminalDisplay::poll(KeyQueue& keys) {
    if (!open_) {
        return;
    }
    // A resize, or back from Ctrl+Z: the picture is drawn anew even when
    // the program is only waiting for a key.
    while (!early_.empty()) {
        keys.push(early_.pop());
    }
    bool redraw = TakeRedrawRequest();
    if (redraw) {
        terminalKnown_ = false;
    }
    bool resized = graphics_ == TerminalGraphics::Blocks ? !(currentLayout() == shown_.layout)
                                                         : !(currentPixelLayout() == shownPixels_);
    if (screen_ && (redraw || resized || frameWaiting_)) {
        frameWaiting_ = true;
        drawWaitingFrame();
    }
    readInput(keys);
}

void TerminalDisplay::wait(TimePoint deadline) {
    if (!open_) {
        SleepUntil(deadline);
        return;
    }
    // Wake for the end of a lone Esc's wait too, so that it becomes a key.
    if (auto escape = decoder_.deadline()) {
        deadline = std::min(deadline, *escape);
    }
    Duration left = deadline - Now();
    if (left <= Duration::zero()) {
        return;
    }
    // Wake, too, when the terminal takes more of a frame going out.
    bool sending = pendingAt_ < pending_.size() && !outputBroken_;
    pollfd fds[3] = {{TerminalWakeFd(), POLLIN, 0}, {in_, POLLIN, 0}, {out_, POLLOUT, 0}};
    if (inputClosed_) {
        fds[1] = fds[2];
    }
    nfds_t count = (inputClosed_ ? 1 : 2) + (sending ? 1 : 0);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    int n = ppoll(fds, count, &timeout, nullptr);
    if (n <= 0) {
        return; // the deadline, or a signal: either way the caller looks again
    }
    if (fds[0].revents != 0) {
        DrainTerminalWake();
    }
    if (!inputClosed_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (fds[1].revents & POLLIN) == 0) {
        inputGone();
    }
    if (sending) {
        drawWaitingFrame();
    }
}

} // namespace

std::unique_ptr<Display> OpenTerminalDisplayOn(int in, int out, std::string& error) {
    if (isatty(in) == 0 || isatty(out) == 0) {
        error = Message("a tela no terminal precisa que a entrada e a saída padrão sejam um "
                        "terminal");
        return nullptr;
    }
    termios saved{};
    if (tcgetattr(in, &saved) != 0) {
        error = FormattedMessage("não é possível ler as configurações do terminal: %s",
                                 std::strerror(errno));
        return nullptr;
    }
    TerminalColours colours = TerminalColours::Direct;
    if (!ChooseColours(colours, error)) {
        return nullptr;
    }
    std::optional<TerminalGraphics> forced;
    if (!ChooseForcedGraphics(forced, error)) {
        return nullptr;
    }
    return std::make_unique<TerminalDisplay>(in, out, saved, colours, forced);
}

std::unique_ptr<Display> OpenTerminalDisplay(std::string& error) {
    return OpenTerminalDisplayOn(STDIN_FILENO, STDOUT_FILENO, error);
}

} // namespace platform
