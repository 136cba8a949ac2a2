#include "terminal/terminal_display.h"
#include "messages/messages.h"

#include "terminal/tty_cells.h"
#include "terminal/tty_keys.h"
#include "terminal/tty_mode.h"
#include "terminal/tty_mouse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;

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

class TerminalDisplay : public Display {
  public:
    TerminalDisplay(int in, int out, const termios& saved, TerminalColours colours)
        : in_(in), out_(out), saved_(saved), colours_(colours),
          sharesErrors_(SameTerminal(STDERR_FILENO, out)),
          // The Linux console has no title nor xterm's mouse, and prints
          // what it does not know.
          titles_(!Is("TERM", "linux")), mouse_(!Is("TERM", "linux")) {}
    ~TerminalDisplay() override { close(); }

    bool open() override;
    void close() override;
    void present(const Screen& screen) override;
    void poll(KeyQueue& keys) override;
    void wait(TimePoint deadline) override;
    std::string error() const override { return error_; }
    void setTitle(const std::string& title) override;
    bool coversStandardError() const override { return open_ && sharesErrors_; }

  private:
    void appendTitle(std::string& out);
    TerminalLayout currentLayout() const;
    void draw();
    void send(const std::string& bytes);
    void readInput(KeyQueue& keys);
    void inputGone();

    int in_;
    int out_;
    termios saved_;
    bool open_ = false;
    bool inputClosed_ = false;
    bool outputBroken_ = false;
    std::string error_;
    TerminalKeyDecoder decoder_;
    std::unique_ptr<Screen> screen_; // the last screen presented
    TerminalCells shown_;            // what the terminal shows now
    bool terminalKnown_ = false;     // false: shown_ must not be trusted
    TerminalCells next_;
    std::string output_;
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
    return true;
}

void TerminalDisplay::close() {
    if (!open_) {
        return;
    }
    GiveTerminalBack();
    open_ = false;
    screen_.reset();
}

TerminalLayout TerminalDisplay::currentLayout() const {
    winsize size{};
    if (ioctl(out_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return LayOutTerminal(kFallbackColumns, kFallbackRows);
    }
    return LayOutTerminal(size.ws_col, size.ws_row);
}

// Sends what changed since the last screen; everything when the size
// changed (AppendCellChanges sees another layout) or the terminal's content
// is not known.
void TerminalDisplay::draw() {
    if (!screen_) {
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
    draw();
}

// One frame in as few writes as the terminal takes.
void TerminalDisplay::send(const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && !outputBroken_) {
        ssize_t n = write(out_, data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{out_, POLLOUT, 0};
            if (::poll(&ready, 1, 1000) <= 0) {
                outputBroken_ = true;
            }
        } else {
            outputBroken_ = true; // hung up: the rest of the run shows nothing
        }
    }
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
    for (int reads = 0; reads < 16 && !inputClosed_; ++reads) {
        pollfd ready{in_, POLLIN, 0};
        int n = ::poll(&ready, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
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
    decoder_.expire(Now(), keys);
    std::vector<TerminalMouseReport> reports = decoder_.takeMouseReports();
    if (!reports.empty() && mouse_) {
        TerminalLayout layout = currentLayout();
        for (const TerminalMouseReport& report : reports) {
            GiveMouseReport(report, layout);
        }
    }
}

void TerminalDisplay::poll(KeyQueue& keys) {
    if (!open_) {
        return;
    }
    // A resize, or back from Ctrl+Z: the picture is drawn anew even when
    // the program is only waiting for a key.
    bool redraw = TakeRedrawRequest();
    if (redraw) {
        terminalKnown_ = false;
    }
    if (screen_ && (redraw || !(currentLayout() == shown_.layout))) {
        draw();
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
    pollfd fds[2] = {{TerminalWakeFd(), POLLIN, 0}, {in_, POLLIN, 0}};
    nfds_t count = inputClosed_ ? 1 : 2;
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
    if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (fds[1].revents & POLLIN) == 0) {
        inputGone();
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
    return std::make_unique<TerminalDisplay>(in, out, saved, colours);
}

std::unique_ptr<Display> OpenTerminalDisplay(std::string& error) {
    return OpenTerminalDisplayOn(STDIN_FILENO, STDOUT_FILENO, error);
}

} // namespace platform
