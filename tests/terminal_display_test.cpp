// The terminal display on a pseudo-terminal: the settings given back
// exactly, on close and on the signals that end or stop the program; the
// screen drawn and redrawn; keys read; waits that wake when they should.
#include "emulated_pc/keyboard.h"
#include "terminal/terminal_display.h"

#include "emulated_pc/pc.h"
#include "terminal/kitty_image.h"
#include "terminal/pixel_frame.h"
#include "terminal/tty_cells.h"
#include "terminal/tty_keys.h"
#include "terminal_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

using namespace std::chrono_literals;
using testing_tty::TerminalModel;

// A marker the display never sends and the model ignores: once it has
// been read back, everything written before it has been too.
constexpr char kMarker[] = "\x1b[77777z";

// A pseudo-terminal whose slave side goes to the display while the test plays the terminal on the
// master side. A reader thread gathers the display's output in output_, and written() hands it
// over, so startReading has to come before the first written().
class Pty {
  public:
    Pty(int columns, int rows) {
        // O_NOCTTY, here and for the slave, keeps the pair from becoming the test process's
        // controlling terminal, which would bring it the terminal's own signals.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        // Held open until the destructor: the settings can still be read after a display is closed
        // or a child has died, and the master does not see its last slave go away in between.
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0);
        resize(columns, rows);
    }
    ~Pty() {
        // The flag comes before the join, or the thread would go on polling; the join comes before
        // the closes, so that the thread never reads a descriptor already closed.
        stop_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        close(slave_);
        if (master_ >= 0) {
            close(master_);
        }
    }

    int slave() const { return slave_; }

    // Reads what the display writes, so that it never blocks on a full pty;
    // with `answerer`, types back what that terminal answers; with
    // `bytesPerSecond`, reads no faster than that, as a slow link would.
    void startReading(TerminalModel* answerer = nullptr, long bytesPerSecond = 0) {
        reader_ = std::thread([this, answerer, bytesPerSecond] {
            auto start = std::chrono::steady_clock::now();
            long total = 0;
            while (!stop_) {
                pollfd ready{master_, POLLIN, 0};
                // The 10 ms limit lets the thread look at stop_ again when the display is silent.
                if (::poll(&ready, 1, 10) > 0) {
                    char buffer[4096];
                    // With a speed limit the reads are smaller, so that the output drains in even
                    // steps instead of bursts of a full buffer.
                    ssize_t n = read(master_, buffer,
                                     bytesPerSecond > 0 ? std::size_t{1024} : sizeof buffer);
                    if (n <= 0) {
                        return;
                    }
                    std::lock_guard<std::mutex> lock(mutex_);
                    output_.append(buffer, static_cast<std::size_t>(n));
                    if (answerer != nullptr) {
                        // The answering model is fed under mutex_ on this thread. A test that
                        // looks at it after written() returns finds everything up to the marker
                        // applied.
                        answerer->apply(std::string_view(buffer, static_cast<std::size_t>(n)));
                        type(answerer->takeReplies());
                    }
                    total += n;
                    if (bytesPerSecond > 0) {
                        // The time is worked out from the start and the total, so that one late
                        // wake-up does not push back the reads after it. At 1,250,000 bytes a
                        // second the first 1024 bytes are due 819 microseconds after the start.
                        std::this_thread::sleep_until(
                            start + std::chrono::microseconds(total * 1'000'000 / bytesPerSecond));
                    }
                }
            }
        });
    }

    // All the display wrote since the last call.
    std::string written() {
        // The marker goes out through the same slave as the display's output and so queues up
        // behind it. The - 1 leaves out the string's closing zero byte.
        EXPECT_EQ(write(slave_, kMarker, sizeof kMarker - 1),
                  static_cast<ssize_t>(sizeof kMarker - 1));
        // 400 rounds of 5 ms give the output at least two seconds to arrive before the test fails
        // instead of hanging.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::size_t at = output_.find(kMarker);
                if (at != std::string::npos) {
                    std::string out = output_.substr(0, at);
                    // The marker goes too, and whatever came after it stays for the next call.
                    output_.erase(0, at + sizeof kMarker - 1);
                    return out;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the display's output never arrived";
        return {};
    }

    // With `cellWidth` and `cellHeight`, the size in pixels too, as xterm
    // and kitty tell it.
    void resize(int columns, int rows, int cellWidth = 0, int cellHeight = 0) {
        // The size belongs to the pair, so setting it on the master changes what the slave
        // reports. Without cell sizes the pixel fields are 0, as from a terminal that does not
        // tell them.
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_xpixel = static_cast<unsigned short>(columns * cellWidth);
        size.ws_ypixel = static_cast<unsigned short>(rows * cellHeight);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    void type(const std::string& bytes) {
        // The reader calls this after each chunk it feeds the model, mostly with no reply to send.
        // Bytes written to the master arrive as input on the slave.
        if (!bytes.empty()) {
            EXPECT_EQ(write(master_, bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
        }
    }
    // Closing the master is what the slave sees as a hang-up. The reader is ended first because it
    // polls that descriptor, and -1 keeps the destructor from closing it a second time. Neither
    // type nor written can be used afterwards.
    void hangUp() {
        stop_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    // Guards output_, which the reader thread fills and written() empties.
    std::mutex mutex_;
    // Bytes read from the master that no call of written() has handed over yet.
    std::string output_;
};

termios SettingsOf(int fd) {
    termios t{};
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    return t;
}

// Field by field, so that a failure names the setting that differs and any padding in the struct
// plays no part.
void ExpectSameSettings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc), 0);
    EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

// Cursor shown, main screen back: the last thing the display says.
bool EndsWithGivingBack(const std::string& out) {
    const std::string end = "\x1b[?25h\x1b[?1049l";
    // The size is tested first because the subtraction would wrap around on an output shorter than
    // the ending.
    return out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0;
}

// xterm's mouse reporting was switched on, and off again after the last
// time it was switched on.
bool MouseOnThenOff(const std::string& out) {
    // 1002 reports buttons and drags, 1006 chooses the SGR form of the reports. Searching from the
    // end finds the last switch of each kind, so an "off" followed by another "on" fails.
    for (const char* mode : {"1002", "1006"}) {
        std::size_t on = out.rfind(std::string("\x1b[?") + mode + "h");
        std::size_t off = out.rfind(std::string("\x1b[?") + mode + "l");
        if (on == std::string::npos || off == std::string::npos || off < on) {
            return false;
        }
    }
    return true;
}

// The one slave serves as input and output. The tests declare the Pty before the display, so that
// the display is destroyed while its descriptor is still open.
std::unique_ptr<Display> DisplayOn(const Pty& pty) {
    std::string error;
    auto display = OpenTerminalDisplayOn(pty.slave(), pty.slave(), error);
    EXPECT_TRUE(display) << error;
    return display;
}

// A screen with a red left half and a blue right half, so that a single cell from each side shows
// whether colours and placing are right. Only rgb and the bottom text line are filled, not the
// palette or the indices.
std::unique_ptr<Screen> BlockScreen() {
    auto screen = std::make_unique<Screen>();
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            screen->rgb[static_cast<std::size_t>(y * kScreenWidth + x)] =
                x < kScreenWidth / 2 ? 0xC03020 : 0x2040E0;
        }
    }
    // Six characters without a closing zero: they overwrite the start of the text line in place.
    std::memcpy(screen->text[kTextRows - 1].data(), "(0, 0)", 6);
    return screen;
}

// Presses keys: polls and waits until `count` keys are in the buffer.
void WaitForKeys(Display& display, KeyQueue& keys, int count) {
    // A key that never comes ends the loop after 3 seconds, and the caller's check of the count
    // then fails. The waits are cut into 200 ms slices so that poll also runs when no further
    // input arrives.
    TimePoint giveUp = Now() + 3s;
    while (keys.size() < count && Now() < giveUp) {
        display.wait(Now() + 200ms);
        display.poll(keys);
    }
}

// The terminal these tests stand for: one with 24-bit colour that says
// so, as terminals do in COLORTERM. The tests of the colours change it.
void TrueColourTerminal() {
    setenv("COLORTERM", "truecolor", 1);
    unsetenv("VISTELO_COLORS");
    unsetenv("VISTELO_TERMINAL_GRAPHICS");
    setenv("TERM", "xterm-256color", 1);
}

// Gives every test the same start: the real clock, no pending request to quit and a true-colour
// environment. The environment is set again in TearDown, which runs even when an ASSERT has left
// the test early, so changes do not leak into later tests.
class TerminalDisplayTest : public testing::Test {
  protected:
    void SetUp() override {
        // The tests time waits against threads and signals that run in real time.
        UseClock(ClockKind::Real);
        // The result is dropped on purpose: a request left by an earlier test would otherwise be
        // taken for one raised in this test.
        TakeQuitRequest();
        TrueColourTerminal();
    }
    void TearDown() override { TrueColourTerminal(); }
};

TEST_F(TerminalDisplayTest, RefusesWhatIsNotATerminal) {
    // A pipe has valid descriptors but no terminal settings, so the refusal has to come from what
    // the descriptors are.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string error;
    EXPECT_EQ(OpenTerminalDisplayOn(fds[0], fds[1], error), nullptr);
    EXPECT_NE(error.find("terminal"), std::string::npos) << error;
    // The message has to fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TerminalDisplayTest, TakesTheTerminalAndGivesItBackExactly) {
    Pty pty(80, 24);
    pty.startReading();
    termios before = SettingsOf(pty.slave());
    struct sigaction intBefore {};
    // With a null new action sigaction only reports the present one, to be compared once the
    // display is closed.
    sigaction(SIGINT, nullptr, &intBefore);
    auto display = DisplayOn(pty);

    for (int round = 0; round < 2; ++round) { // the mode can be set again
        ASSERT_TRUE(display->open());
        termios raw = SettingsOf(pty.slave());
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl+C must still raise SIGINT";
        // With ICRNL on, the terminal driver would turn the carriage return of Enter into a line
        // feed before the display saw it.
        EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
        std::string taken = pty.written();
        EXPECT_NE(taken.find("\x1b[?1049h"), std::string::npos);
        EXPECT_NE(taken.find("\x1b[?25l"), std::string::npos);

        // Something is drawn before closing, so that the giving back is tested with colours and
        // the cursor moved.
        display->present(*BlockScreen());
        display->close();
        ExpectSameSettings(SettingsOf(pty.slave()), before);
        std::string given = pty.written();
        EXPECT_TRUE(EndsWithGivingBack(given)) << given;
        // The mouse is switched on in the output of open and off in that of close, so the two are
        // searched as one string.
        EXPECT_TRUE(MouseOnThenOff(taken + given)) << taken + given;
    }
    struct sigaction intAfter {};
    sigaction(SIGINT, nullptr, &intAfter);
    // The handler is compared after two rounds: a second open that saved the display's own handler
    // as the earlier one would show here.
    EXPECT_EQ(intAfter.sa_handler, intBefore.sa_handler);
}

TEST_F(TerminalDisplayTest, DrawsTheScreenThenOnlyWhatChangesAndAllAgainOnResize) {
    Pty pty(60, 20);
    pty.startReading();
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    // Drops what open wrote, so that the next call returns the drawing alone.
    pty.written();

    auto screen = BlockScreen();
    display->present(*screen);
    TerminalModel model(60, 20);
    // The model replays the bytes as a terminal would, so the checks look at the resulting cells
    // and do not depend on the exact sequences sent.
    model.apply(pty.written());
    TerminalLayout l = LayOutTerminal(60, 20);
    int middle = l.pictureTop + l.pictureRows / 2;
    // The columns two in from either side lie well within their colour, away from the border in
    // the middle of the picture.
    EXPECT_EQ(model.at(middle, l.pictureLeft + 2).top(), 0xC03020u);
    EXPECT_EQ(model.at(middle, l.pictureLeft + l.pictureColumns - 2).bottom(), 0x2040E0u);
    EXPECT_EQ(model.text(19).substr(static_cast<std::size_t>(l.textLeft), 6), "(0, 0)");

    display->present(*screen);
    // Presenting the same screen twice must send nothing at all.
    EXPECT_EQ(pty.written(), "");

    std::memcpy(screen->text[kTextRows - 1].data(), "(5, 0)", 6);
    display->present(*screen);
    std::string change = pty.written();
    // Only one digit differs from the screen before, so a full redraw would go far over this
    // limit.
    EXPECT_LT(change.size(), 100u);
    model.apply(change);
    EXPECT_EQ(model.text(19).substr(static_cast<std::size_t>(l.textLeft), 6), "(5, 0)");

    // Resized while the program waits for a key: drawn anew at once.
    pty.resize(100, 30);
    KeyQueue keys;
    // No new screen is presented after the resize: poll has to notice the new size and redraw from
    // the screen it was last given.
    display->poll(keys);
    std::string redrawn = pty.written();
    EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos);
    // A fresh model knows nothing of the earlier output, so the redraw must be complete in itself.
    TerminalModel bigger(100, 30);
    bigger.apply(redrawn);
    TerminalLayout b = LayOutTerminal(100, 30);
    EXPECT_EQ(bigger.at(b.pictureTop + 1, b.pictureLeft).top(), 0xC03020u);
    EXPECT_EQ(bigger.text(29).substr(static_cast<std::size_t>(b.textLeft), 6), "(5, 0)");
    EXPECT_EQ(bigger.outside(), 0);
    display->close();
}

// The picture's name and place: the terminal's title (OSC 2), and the
// right end of the bottom line. A switch changes both at once.
TEST_F(TerminalDisplayTest, ShowsTheTitleInTheTitleBarAndOnTheBottomLine) {
    Pty pty(60, 20);
    pty.startReading();
    auto display = DisplayOn(pty);
    display->setTitle("wall03.pcx (3/71)"); // before the mode is set, as the program does
    ASSERT_TRUE(display->open());
    pty.written();
    display->present(*BlockScreen());
    TerminalModel model(60, 20);
    model.apply(pty.written());
    EXPECT_EQ(model.title(), "wall03.pcx (3/71)");
    // The title has 17 characters, so it starts at column 43 and ends in column 59, the last of
    // 60.
    EXPECT_EQ(model.text(19).substr(60 - 17), "wall03.pcx (3/71)");
    EXPECT_EQ(model.at(19, 59).foreground, kTextInk);

    display->setTitle("wall04.pcx (4/71)");
    display->present(*BlockScreen());
    std::string change = pty.written();
    EXPECT_LT(change.size(), 100u); // the title and two cells
    model.apply(change);
    EXPECT_EQ(model.title(), "wall04.pcx (4/71)");
    EXPECT_EQ(model.text(19).substr(60 - 17), "wall04.pcx (4/71)");
    display->close();
    // Giving the terminal back restores the title it had (xterm's title stack).
    EXPECT_NE(pty.written().find("\x1b[23;0t"), std::string::npos);

    // The Linux console has no title and would print the sequence.
    setenv("TERM", "linux", 1);
    auto console = DisplayOn(pty);
    console->setTitle("wall03.pcx (3/71)");
    ASSERT_TRUE(console->open());
    console->present(*BlockScreen());
    // ESC ] opens any operating system command, so this rules out the title in all its forms.
    EXPECT_EQ(pty.written().find("\x1b]"), std::string::npos);
    console->close();
}

// Without 24-bit colour the picture is drawn in xterm's 256 colours:
// COLORTERM says which, VISTELO_COLORS overrides it.
TEST_F(TerminalDisplayTest, FallsBackToThe256ColoursOfXterm) {
    // What the two variables hold, null for unset, and whether the 256 colours are expected. The
    // last two cases set the variables against each other in both directions.
    struct Case {
        const char* colorterm;
        const char* forced;
        bool indexed;
    };
    const Case cases[] = {
        {"truecolor", nullptr, false}, {"24bit", nullptr, false},  {nullptr, nullptr, true},
        {"yes", nullptr, true},        {"truecolor", "256", true}, {nullptr, "24bit", false},
    };
    Pty pty(60, 20);
    pty.startReading();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.colorterm ? c.colorterm : "(unset)") << " "
                                          << (c.forced ? c.forced : "(unset)"));
        // An unset variable has to be removed explicitly, because the value from the case before
        // is still in the environment.
        c.colorterm ? setenv("COLORTERM", c.colorterm, 1) : unsetenv("COLORTERM");
        c.forced ? setenv("VISTELO_COLORS", c.forced, 1) : unsetenv("VISTELO_COLORS");
        auto display = DisplayOn(pty);
        ASSERT_TRUE(display->open());
        display->present(*BlockScreen());
        TerminalModel model(60, 20);
        std::string out = pty.written();
        model.apply(out);
        display->close();
        // The bytes of closing are taken away, or they would be counted as output of the next case
        // on the same pty.
        pty.written();
        // A 24-bit colour is sent as 38;2;r;g;b or 48;2;r;g;b, so ";2;" is the sign that true
        // colour was used.
        EXPECT_EQ(out.find(";2;") == std::string::npos, c.indexed);
        EXPECT_EQ(model.indexedColours() > 0, c.indexed);
        TerminalLayout l = LayOutTerminal(60, 20);
        int middle = l.pictureTop + l.pictureRows / 2;
        // (192, 48, 32) and (32, 64, 224), or the nearest colours of the
        // cube: (175, 95, 0) and (0, 95, 215).
        EXPECT_EQ(model.at(middle, l.pictureLeft + 2).top(), c.indexed ? 0xAF5F00u : 0xC03020u);
        // The cube's levels are 0, 95, 135, 175, 215 and 255. For the blue half 32 is nearer to 0
        // than to 95, 64 is nearer to 95, and 224 is nearer to 215 than to 255.
        EXPECT_EQ(model.at(middle, l.pictureLeft + l.pictureColumns - 2).bottom(),
                  c.indexed ? 0x005FD7u : 0x2040E0u);
    }
    setenv("VISTELO_COLORS", "16", 1);
    std::string error;
    // An unknown value is refused, with a message that quotes it, instead of falling back quietly
    // to some default.
    EXPECT_EQ(OpenTerminalDisplayOn(pty.slave(), pty.slave(), error), nullptr);
    EXPECT_EQ(error, "VISTELO_COLORS deve ser 256 ou 24bit, e não \"16\"");
}

TEST_F(TerminalDisplayTest, ReadsKeysAndTellsALoneEscFromASequence) {
    Pty pty(80, 24);
    pty.startReading();
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    KeyQueue keys;

    pty.type("\x1b[C+\x1b[1;5D");
    WaitForKeys(*display, keys, 3);
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys.pop().scanCode, 0x4D);
    EXPECT_EQ(keys.pop().character, '+');
    EXPECT_EQ(keys.pop().scanCode, 0x73);

    pty.type("\x1b");
    WaitForKeys(*display, keys, 1);
    ASSERT_EQ(keys.size(), 1);
    Key esc = keys.pop();
    EXPECT_EQ(esc.character, 27);
    EXPECT_EQ(esc.scanCode, 0x01);

    // Up, its ESC read before the program stalled (a slow frame) and the
    // rest there at once but read only after the stall: still Up.
    pty.type("\x1b");
    for (int i = 0; i < 200; ++i) {
        pollfd ready{pty.slave(), POLLIN, 0};
        if (::poll(&ready, 1, 10) > 0) {
            break;
        }
    }
    display->poll(keys); // takes the ESC alone
    pty.type("[A");
    std::this_thread::sleep_for(2 * TerminalKeyDecoder::kEscapeTimeout);
    WaitForKeys(*display, keys, 1);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.pop().scanCode, 0x48);
    display->close();
}

// The SGR reports typed into the terminal reach the PC's mouse driver,
// and end a wait as keys do; the Linux console is never asked for them.
TEST_F(TerminalDisplayTest, MouseReportsReachTheMouseDriver) {
    Pty pty(64, 40); // 64 picture columns of 5 screen pixels, from row 9
    pty.startReading();
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    // Calls the mouse driver as a DOS program does: interrupt 0x33 with the function number in AX,
    // the results coming back in the same registers.
    auto mouse = [](std::uint16_t function) {
        pc::REGS r{};
        r.x.ax = function;
        pc::int86(0x33, &r, &r);
        return r;
    };
    // Function 0 resets the driver and answers 0xFFFF when a mouse is there.
    EXPECT_EQ(mouse(0x0000).x.ax, 0xFFFF);
    KeyQueue keys;
    // Left button pressed at column 11, row 9; both are counted from 1.
    pty.type("\x1b[<0;11;9M");
    TimePoint giveUp = Now() + 3s;
    // Function 3 gives the buttons in BX, bit 0 being the left one, and the position in CX and DX.
    while ((mouse(0x0003).x.bx & 1) == 0 && Now() < giveUp) {
        display->wait(Now() + 200ms);
        display->poll(keys);
    }
    pc::REGS r = mouse(0x0003);
    EXPECT_EQ(r.x.bx & 1, 1);
    // The eleventh column covers screen pixels 50 to 54, whose middle is 52. The driver counts two
    // steps across for one pixel, which makes 104.
    EXPECT_EQ(r.x.cx, 2 * 52);
    EXPECT_EQ(r.x.dx, 4);
    // A report that was only partly understood would leave its bytes behind as keys.
    EXPECT_TRUE(keys.empty());
    display->close();

    setenv("TERM", "linux", 1);
    auto console = DisplayOn(pty);
    // Takes away what the first display wrote on closing. Its switching off of the mouse also
    // contains the sequence searched for below.
    pty.written();
    ASSERT_TRUE(console->open());
    console->close();
    std::string out = pty.written();
    EXPECT_EQ(out.find("\x1b[?1002"), std::string::npos) << out;
}

TEST_F(TerminalDisplayTest, AWaitEndsAtItsDeadlineOnInputOrOnAnEndSignal) {
    Pty pty(80, 24);
    pty.startReading();
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());

    TimePoint start = Now();
    display->wait(start + 100ms);
    // Without input the wait must not end early.
    EXPECT_GE(Now() - start, 100ms);

    // A key ends the wait long before the deadline.
    std::thread typist([&] {
        // The pause gives the main thread time to be inside the wait when the key comes.
        std::this_thread::sleep_for(50ms);
        pty.type("a");
    });
    start = Now();
    // A deadline 20 seconds away and a limit of 10 leave room for a slow machine, and still tell a
    // wait that was woken from one that ran out.
    display->wait(start + 20s);
    EXPECT_LT(Now() - start, 10s);
    typist.join();

    // So does SIGTERM, sent while it waits or just before.
    std::thread killer([] {
        std::this_thread::sleep_for(50ms);
        // kill addresses the whole process, so the handler may run on any thread that lets the
        // signal through. The wait has to end even if its own thread was not the one interrupted.
        kill(getpid(), SIGTERM);
    });
    start = Now();
    display->wait(start + 20s);
    EXPECT_LT(Now() - start, 10s);
    killer.join();
    // Taking the request also clears it, so that the SIGINT below has to raise one of its own.
    EXPECT_TRUE(TakeQuitRequest());

    // raise returns only after the handler has run, so the signal is over before the wait begins.
    // A wait that relied on being interrupted would sleep until its deadline.
    raise(SIGINT);
    start = Now();
    display->wait(start + 20s);
    EXPECT_LT(Now() - start, 10s);
    EXPECT_TRUE(TakeQuitRequest());
    display->close();
}

TEST_F(TerminalDisplayTest, AHangUpEndsTheProgramByItsEscPath) {
    Pty pty(80, 24);
    pty.startReading();
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    pty.hangUp();
    KeyQueue keys;
    // The hang-up is found while reading the input, and it turns into the same request to quit
    // that the signals make.
    display->poll(keys);
    EXPECT_TRUE(TakeQuitRequest());
    // Nothing left to read: waits wait instead of spinning, drawing fails quietly.
    int wakes = 0;
    // A hung-up terminal counts as readable for ever, so a wait that still watched it would return
    // at once each time. The cap of 1000 keeps such a loop short, and the limit of 10 below
    // catches it.
    TimePoint end = Now() + 200ms;
    while (Now() < end && wakes < 1000) {
        display->wait(end);
        display->poll(keys);
        ++wakes;
    }
    EXPECT_LT(wakes, 10);
    // Both calls now write to a terminal that is gone, and have to return all the same.
    display->present(*BlockScreen());
    display->close();
}

// In a child process, which `body` ends; returns its wait status.
template <typename Body> int InChild(Body body) {
    // The parent gets the child's pid, which it passes to WaitFor. fork copies the calling thread
    // alone, so the tests start the reader only afterwards, in the parent.
    pid_t child = fork();
    if (child == 0) {
        rlimit noCore{0, 0};
        // The children crash on purpose and should leave no core files.
        setrlimit(RLIMIT_CORE, &noCore);
        setpgid(0, 0); // a group of its own, so that Ctrl+Z can stop it
        body();
        // 99 tells that the body returned, against its promise. _exit leaves at once, so the child
        // never goes on to run the rest of the test program.
        _exit(99);
    }
    return child;
}

// Without options this waits for the end of the child; with WUNTRACED it also returns when the
// child is merely stopped.
int WaitFor(pid_t child, int options = 0) {
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, options), child);
    return status;
}

TEST_F(TerminalDisplayTest, ACrashGivesTheTerminalBackAndStillEndsTheProgram) {
    struct Case {
        const char* what;
        int signal;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*crash)();
    };
    const Case cases[] = {
        {"SIGSEGV sent", SIGSEGV, [] { raise(SIGSEGV); }},
        {"a write to a read-only page", SIGSEGV,
         [] {
             // Writing to this page is a true fault. Unlike a signal sent by raise, it happens
             // again if the handler simply returns, so the handler has to let the program die.
             void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             *static_cast<volatile char*>(page) = 1;
         }},
        {"abort()", SIGABRT, [] { std::abort(); }},
        {"SIGQUIT (Ctrl+\\)", SIGQUIT, [] { raise(SIGQUIT); }},
        {"SIGBUS sent", SIGBUS, [] { raise(SIGBUS); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty(80, 24);
        // Read before the fork, while no display has touched the terminal yet.
        termios before = SettingsOf(pty.slave());
        pid_t child = InChild([&] {
            signal(c.signal, SIG_DFL); // as in the program, without a sanitizer's handler
            std::string error;
            auto display = OpenTerminalDisplayOn(pty.slave(), pty.slave(), error);
            // An exit with 98 fails the check for a death by signal below, and its status shows
            // that the display could not be opened.
            if (!display || !display->open()) {
                _exit(98);
            }
            c.crash();
        });
        // Until the reader starts, the child's output waits in the terminal's buffer.
        pty.startReading();
        int status = WaitFor(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        // The handler may tidy up, but the parent must still see the death by the original signal,
        // as a shell would.
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // The child never reached close, so the settings can only have come back through the
        // signal handler.
        ExpectSameSettings(SettingsOf(pty.slave()), before);
        std::string out = pty.written();
        EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
        EXPECT_TRUE(EndsWithGivingBack(out)) << out;
        EXPECT_TRUE(MouseOnThenOff(out)) << out;
    }
}

TEST_F(TerminalDisplayTest, CtrlZGivesTheTerminalBackWhileStoppedAndTakesItAgain) {
    Pty pty(80, 24);
    termios before = SettingsOf(pty.slave());
    pid_t child = InChild([&] {
        std::string error;
        auto display = OpenTerminalDisplayOn(pty.slave(), pty.slave(), error);
        if (!display || !display->open()) {
            _exit(98);
        }
        // Stands for Ctrl+Z. The child goes no further than this line until SIGCONT arrives.
        raise(SIGTSTP);
        KeyQueue keys;
        while (!TakeQuitRequest()) { // until SIGTERM
            display->wait(Now() + 1s);
            display->poll(keys);
        }
        display->close();
        _exit(0);
    });
    pty.startReading();
    // WUNTRACED is needed here: a plain wait would last until the child ended, which a stopped
    // child does not.
    int status = WaitFor(child, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    // Compared while the child is still stopped, since this is when a shell would be using the
    // terminal.
    ExpectSameSettings(SettingsOf(pty.slave()), before);
    std::this_thread::sleep_for(50ms); // the reader takes what was written
    std::string stopped = pty.written();
    EXPECT_TRUE(MouseOnThenOff(stopped)) << stopped;

    kill(child, SIGCONT);
    bool rawAgain = false;
    // The child takes the terminal back in its own time after SIGCONT, so the settings are looked
    // at every 10 ms, for about 3 seconds at most.
    for (int i = 0; i < 300 && !rawAgain; ++i) {
        rawAgain = (SettingsOf(pty.slave()).c_lflag & ICANON) == 0;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(rawAgain);
    std::string resumed;
    // Output is gathered over several calls because the sequences may arrive in pieces. 1006 is
    // switched on after 1002, so once it is there both are.
    for (int i = 0; i < 100 && resumed.find("\x1b[?1006h") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        resumed += pty.written();
    }
    EXPECT_NE(resumed.find("\x1b[?1002h\x1b[?1006h"), std::string::npos) << resumed;
    kill(child, SIGTERM);
    status = WaitFor(child);
    // A child that SIGTERM had killed outright would count as signalled, not as exited. This shows
    // that it left through its loop and close.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectSameSettings(SettingsOf(pty.slave()), before);
}

// A screen of one-pixel stripes, each column its own colour index: every
// screen pixel shows whether it reached the terminal's pixels.
std::unique_ptr<Screen> StripeScreen(int shift = 0) {
    auto screen = std::make_unique<Screen>();
    for (int c = 0; c < 256; ++c) {
        // Stretches a 6-bit level to 8 bits, rounded to the nearest: 63 becomes 255 and 32 becomes
        // 130.
        auto level = [](int v) { return static_cast<std::uint32_t>((v * 255 + 31) / 63); };
        // Green holds the low six bits of the index and blue the high six, so no two of the 256
        // colours are equal. The shift moves red alone: another shift gives a new palette with the
        // same indices.
        screen->palette[static_cast<std::size_t>(c)] =
            level((c * 5 + shift) & 63) << 16 | level(c & 63) << 8 | level((c >> 2) & 63);
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            auto i = static_cast<std::size_t>(y * kScreenWidth + x);
            // Even columns take a colour that moves on by one every 8 rows, odd ones take colour
            // 0. At x = 10, y = 16 the index is 5 + 2 = 7.
            screen->index[i] = static_cast<std::uint8_t>(x % 2 == 0 ? (x / 2 + y / 8) % 256 : 0);
            // Kept in step with palette and index, because the tests compare the terminal's pixels
            // with rgb.
            screen->rgb[i] = screen->palette[screen->index[i]];
        }
    }
    std::memcpy(screen->text[kTextRows - 1].data(), "(0, 0)", 6);
    return screen;
}

enum class Drawn { Blocks, Sixel, Kitty };

// Tells the method by the image sequences alone: ESC P opens a sixel image, and the other one
// sends and shows an image in kitty's protocol. Output with no image counts as Blocks, even when
// only text was sent.
Drawn DrawnWith(const std::string& out) {
    if (out.find("\x1bP") != std::string::npos) {
        return Drawn::Sixel;
    }
    return out.find("\x1b_Ga=T") != std::string::npos ? Drawn::Kitty : Drawn::Blocks;
}

// What each kind of terminal answers, or does not; the choice made; keys
// typed while the questions were out kept, and nothing of the answers
// left on the screen or among the keys.
TEST_F(TerminalDisplayTest, AsksTheTerminalWhatItDrawsAndChoosesByTheAnswers) {
    struct Case {
        const char* what;
        testing_tty::ModelAnswers answers;
        Drawn drawn;
    };
    const std::string vt340 = "?63;1;2;4;6;9;15;16;22;28c";
    const Case cases[] = {
        {"kitty", {true, "?62;c", 10, 20, true, false, ""}, Drawn::Kitty},
        {"xterm -ti vt340", {false, vt340, 0, 0, false, true, ""}, Drawn::Sixel},
        {"a sixel terminal that tells its cells",
         {false, "?62;4;22c", 9, 18, false, false, ""},
         Drawn::Sixel},
        {"tmux", {false, "?1;2c", 0, 0, false, false, ""}, Drawn::Blocks},
        {"nothing answers", {}, Drawn::Blocks},
        {"garbage among the answers",
         {false, "?62;22c", 0, 0, false, false,
          "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?9;1S\x1b[4;99999999;1t\x1b[5;t\x1b_Gi=5;"
          "OK\x1b\\"},
         Drawn::Blocks},
        {"keys typed meanwhile", {false, vt340, 0, 0, false, true, "ab\x1b[C"}, Drawn::Sixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty(80, 24);
        pty.resize(80, 24, 6, 13);
        TerminalModel terminal(80, 24);
        terminal.setCellPixels(6, 13);
        terminal.answerAs(c.answers);
        pty.startReading(&terminal);
        auto display = DisplayOn(pty);
        TimePoint start = Now();
        ASSERT_TRUE(display->open());
        Duration asked = Now() - start;
        EXPECT_LT(asked, 2s);
        if (c.answers.attributes.empty()) {
            EXPECT_GE(asked, 300ms) << "it waits a little for an answer";
        }
        display->present(*StripeScreen());
        KeyQueue keys;
        display->poll(keys);
        std::string out = pty.written();
        EXPECT_EQ(DrawnWith(out), c.drawn);
        EXPECT_EQ(terminal.questionsSeen(), 7);

        bool typed = c.answers.before.find("ab") != std::string::npos;
        ASSERT_EQ(keys.size(), typed ? 3 : 0);
        if (typed) {
            EXPECT_EQ(keys.pop().character, 'a');
            EXPECT_EQ(keys.pop().character, 'b');
            EXPECT_EQ(keys.pop().scanCode, 0x4D);
        }
        TerminalModel screen(80, 24);
        screen.setCellPixels(6, 13);
        screen.apply(out);
        EXPECT_EQ(screen.outside(), 0);
        if (c.drawn != Drawn::Blocks) {
            for (int row = 0; row < 23; ++row) {
                std::string text = screen.text(row);
                EXPECT_EQ(text.find_first_not_of(' '), std::string::npos) << row << ": " << text;
            }
        }
        EXPECT_EQ(screen.text(23).find("(0, 0)"), screen.text(23).find_first_not_of(' '));
        display->close();
    }
}

TEST_F(TerminalDisplayTest, VisteloTerminalGraphicsOverridesTheAnswers) {
    struct Case {
        const char* forced;
        bool kittyTerminal;
        Drawn drawn;
        int questions;
    };
    const Case cases[] = {
        {"sixel", false, Drawn::Sixel, 7},
        {"kitty", false, Drawn::Kitty, 7},
        {"blocks", true, Drawn::Blocks, 0}, // nothing asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced);
        setenv("VISTELO_TERMINAL_GRAPHICS", c.forced, 1);
        Pty pty(80, 24);
        TerminalModel terminal(80, 24);
        terminal.answerAs({c.kittyTerminal, "?62;c", 10, 20, false, false, ""});
        pty.startReading(&terminal);
        auto display = DisplayOn(pty);
        ASSERT_TRUE(display->open());
        display->present(*StripeScreen());
        EXPECT_EQ(DrawnWith(pty.written()), c.drawn);
        EXPECT_EQ(terminal.questionsSeen(), c.questions);
        display->close();
    }
    setenv("VISTELO_TERMINAL_GRAPHICS", "png", 1);
    Pty pty(80, 24);
    std::string error;
    EXPECT_EQ(OpenTerminalDisplayOn(pty.slave(), pty.slave(), error), nullptr);
    EXPECT_EQ(error, "VISTELO_TERMINAL_GRAPHICS deve ser kitty, sixel ou blocks, e não \"png\"");
}

// The first of the terminal's pixels that shows screen pixel (x, y) of the
// picture laid out as `l`, as the model's canvas holds it.
std::uint32_t PixelOf(const TerminalModel& model, const PixelLayout& l, int x, int y) {
    // Both divisions round up, which gives the first terminal pixel belonging to the screen pixel.
    // At a width of 480, screen pixel 1 starts at (480 + 319) / 320 = 2; at 960, pixel 100 starts
    // at 300.
    return model.pixel(l.left * l.cellWidth + (x * l.width + kScreenWidth - 1) / kScreenWidth,
                       l.top * l.cellHeight + (y * l.height + kPictureRows - 1) / kPictureRows);
}

TEST_F(TerminalDisplayTest, SixelDrawsEveryScreenPixelAndOnlyWhatChanged) {
    Pty pty(80, 24);
    pty.resize(80, 24, 6, 13); // xterm's 6 x 13 font: 480 x 312, the screen at 1:1
    TerminalModel terminal(80, 24);
    terminal.answerAs({false, "?63;1;2;4;6;9;15;16;22;28c", 0, 0, false, true, ""});
    pty.startReading(&terminal);
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    std::string opened = pty.written();
    EXPECT_NE(opened.find("\x1b[?1070h"), std::string::npos) << "private colour registers";
    // What it can show is counted in real pixels: the cells above the text line.
    EXPECT_EQ(display->capacity().width, 80 * 6);
    EXPECT_EQ(display->capacity().height, 23 * 13);

    auto screen = StripeScreen();
    display->present(*screen);
    TerminalModel model(80, 24);
    model.setCellPixels(6, 13);
    model.apply(pty.written());
    ASSERT_EQ(model.sixelImages(), 1);
    PixelLayout l = LayOutPixels(80, 24, 6, 13, kScreenWidth, kScreenHeight, kPictureRows);
    ASSERT_EQ(l.width, 320);
    EXPECT_EQ(model.lastSixel().rasterWidth, 320);
    EXPECT_EQ(model.lastSixel().rasterHeight, 230);
    int wrong = 0;
    for (int y = 0; y < kPictureRows; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            std::uint32_t want = testing_tty::ThroughPercent(screen->rgb[y * kScreenWidth + x]);
            wrong += PixelOf(model, l, x, y) != want ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(model.text(23).substr(static_cast<std::size_t>(l.text.textLeft), 6), "(0, 0)");

    display->present(*screen);
    EXPECT_EQ(pty.written(), "");
    std::memcpy(screen->text[kTextRows - 1].data(), "(5, 0)", 6);
    // The BIOS draws the text into video memory too: the text row's pixels
    // change, the picture's do not.
    for (int x = 0; x < 48; ++x) {
        screen->index[static_cast<std::size_t>((kScreenHeight - 3) * kScreenWidth + x)] ^= 0x0F;
    }
    display->present(*screen);
    std::string textOnly = pty.written();
    EXPECT_EQ(DrawnWith(textOnly), Drawn::Blocks) << "no image for a change of the text";
    EXPECT_LT(textOnly.size(), 100u);
    auto faded = StripeScreen(9); // the palette alone changes: a fade step
    display->present(*faded);
    EXPECT_EQ(DrawnWith(pty.written()), Drawn::Sixel);

    // Resized to 200 x 60 cells of 6 x 13: 1200 x 780, the screen three times.
    pty.resize(200, 60, 6, 13);
    KeyQueue keys;
    display->poll(keys);
    TerminalModel bigger(200, 60);
    bigger.setCellPixels(6, 13);
    bigger.apply(pty.written());
    PixelLayout b = LayOutPixels(200, 60, 6, 13, kScreenWidth, kScreenHeight, kPictureRows);
    ASSERT_EQ(b.width, 960);
    EXPECT_EQ(display->capacity().width, 1200);
    EXPECT_EQ(display->capacity().height, 59 * 13);
    EXPECT_EQ(bigger.lastSixel().rasterWidth, 960);
    EXPECT_EQ(PixelOf(bigger, b, 100, 50),
              testing_tty::ThroughPercent(faded->rgb[50 * kScreenWidth + 100]));
    EXPECT_EQ(bigger.outside(), 0);

    display->close();
    std::string given = pty.written();
    EXPECT_NE(given.find("\x1b[?1070r"), std::string::npos);
    EXPECT_TRUE(EndsWithGivingBack(given)) << given;
}

// A terminal grown draws the picture larger, whole scale by whole scale,
// and smaller again: one that tells the largest sixel image it takes now
// (its window's size at start) and the most it can ever take, and one
// that tells only its text area's size in pixels at start (and no pixels
// with its size in cells).
TEST_F(TerminalDisplayTest, SixelGrowsWithTheTerminalAsWellAsShrinks) {
    struct Case {
        const char* terminal;
        testing_tty::ModelAnswers answers;
        bool pixelsWithSize;
    };
    const Case cases[] = {
        {"the most it takes",
         {false, "?63;1;2;4;6;9;15;16;22;28c", 0, 0, false, true, "", 4096, 4096},
         true},
        {"its area at start", {false, "?63;1;2;4;6;9;15;16;22;28c", 0, 0, true, false, ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        Pty pty(80, 24);
        pty.resize(80, 24, 6, 13); // 480 x 312: the screen at 1:1
        if (!c.pixelsWithSize) {
            pty.resize(80, 24);
        }
        TerminalModel terminal(80, 24);
        terminal.setCellPixels(6, 13);
        terminal.answerAs(c.answers);
        pty.startReading(&terminal);
        auto display = DisplayOn(pty);
        ASSERT_TRUE(display->open());
        auto screen = StripeScreen();
        struct Step {
            int columns, rows;
            int width; // the sixel image's, at a whole scale
        };
        const Step steps[] = {{80, 24, 320}, {200, 60, 960}, {120, 40, 640}, {60, 20, 320}};
        for (const Step& step : steps) {
            if (c.pixelsWithSize) {
                pty.resize(step.columns, step.rows, 6, 13);
            } else {
                pty.resize(step.columns, step.rows);
            }
            KeyQueue keys;
            display->poll(keys);
            display->present(*screen);
            std::string out = pty.written();
            TerminalModel model(step.columns, step.rows);
            model.setCellPixels(6, 13);
            model.apply(out);
            // On a loaded machine the step before may still be going out,
            // and this frame follows once the terminal has taken it.
            for (int tries = 0; tries < 200 && model.sixelImages() == 0; ++tries) {
                display->wait(Now() + 10ms);
                display->poll(keys);
                out += pty.written();
                model = TerminalModel(step.columns, step.rows);
                model.setCellPixels(6, 13);
                model.apply(out);
            }
            ASSERT_GE(model.sixelImages(), 1) << step.columns;
            EXPECT_EQ(model.lastSixel().rasterWidth, step.width) << step.columns;
            EXPECT_EQ(display->capacity().width, step.columns * 6) << step.columns;
        }
        display->close();
    }
}

TEST_F(TerminalDisplayTest, KittyPlacesTheFrameAtItsOwnSizeAndDeletesItOnTheWayOut) {
    Pty pty(100, 30); // no pixels in TIOCGWINSZ: the cell size comes from CSI 16 t
    TerminalModel terminal(100, 30);
    terminal.answerAs({true, "?62;c", 10, 20, true, false, ""});
    pty.startReading(&terminal);
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    pty.written();
    auto screen = StripeScreen();
    display->present(*screen);
    TerminalModel model(100, 30);
    model.apply(pty.written());
    ASSERT_EQ(model.kitty().images().count(kKittyImageId), 1u);
    const testing_tty::KittyImage& image = model.kitty().images().at(kKittyImageId);
    // At the pixels it takes on the terminal, with no box of cells to
    // stretch it over: pixel for pixel.
    PixelLayout l = LayOutPixels(100, 30, 10, 20, kScreenWidth, kScreenHeight, kPictureRows);
    EXPECT_EQ(l.width, 640);
    EXPECT_EQ(image.width, l.width);
    EXPECT_EQ(image.height, l.height);
    EXPECT_EQ(image.columns, 0);
    EXPECT_EQ(image.rows, 0);
    EXPECT_EQ(model.kittyPlace(), std::make_pair(l.top, l.left));
    int wrong = 0;
    for (int y = 0; y < l.height; ++y) {
        for (int x = 0; x < l.width; ++x) {
            const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * l.width + x) * 3];
            std::uint32_t want = screen->rgb[static_cast<std::size_t>(
                y * kPictureRows / l.height * kScreenWidth + x * kScreenWidth / l.width)];
            wrong += (std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) != want;
        }
    }
    EXPECT_EQ(wrong, 0);

    // The next frame replaces it in place: the same id.
    display->present(*StripeScreen(9));
    model.apply(pty.written());
    EXPECT_EQ(model.kitty().images().size(), 1u);
    display->close();
    model.apply(pty.written());
    EXPECT_TRUE(model.kitty().images().empty()) << "an image left over the shell's text";
}

// A crash takes kitty's image away too.
TEST_F(TerminalDisplayTest, ACrashDeletesKittysImage) {
    // Forced because the reader has no model to answer with, and without answers the display would
    // choose blocks.
    setenv("VISTELO_TERMINAL_GRAPHICS", "kitty", 1);
    Pty pty(80, 24);
    pid_t child = InChild([&] {
        signal(SIGSEGV, SIG_DFL);
        std::string error;
        auto display = OpenTerminalDisplayOn(pty.slave(), pty.slave(), error);
        if (!display || !display->open()) {
            _exit(98);
        }
        display->present(*StripeScreen());
        raise(SIGSEGV);
    });
    pty.startReading();
    int status = WaitFor(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    std::string out = pty.written();
    std::size_t image = out.find("\x1b_Ga=T");
    // The last deletion is the one that counts: one sent before the image was drawn would not take
    // it away, hence the check of the order below.
    std::size_t deleted = out.rfind(kKittyDeleteImage);
    ASSERT_NE(image, std::string::npos);
    ASSERT_NE(deleted, std::string::npos);
    EXPECT_LT(image, deleted);
    EXPECT_TRUE(EndsWithGivingBack(out));
}

// Ctrl+Z takes kitty's image away while the shell has the terminal, and
// back from it the image is drawn again.
TEST_F(TerminalDisplayTest, CtrlZDeletesKittysImageAndDrawsItAgainAfter) {
    setenv("VISTELO_TERMINAL_GRAPHICS", "kitty", 1);
    Pty pty(80, 24);
    pid_t child = InChild([&] {
        std::string error;
        auto display = OpenTerminalDisplayOn(pty.slave(), pty.slave(), error);
        if (!display || !display->open()) {
            _exit(98);
        }
        display->present(*StripeScreen());
        raise(SIGTSTP);
        KeyQueue keys;
        while (!TakeQuitRequest()) { // until SIGTERM
            display->wait(Now() + 1s);
            display->poll(keys);
        }
        display->close();
        _exit(0);
    });
    pty.startReading();
    int status = WaitFor(child, WUNTRACED);
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    std::this_thread::sleep_for(50ms);
    std::string stopped = pty.written();
    std::size_t image = stopped.find("\x1b_Ga=T");
    ASSERT_NE(image, std::string::npos);
    // The search starts at the image, so an earlier deletion cannot pass for this one.
    EXPECT_NE(stopped.find(kKittyDeleteImage, image), std::string::npos) << "left while stopped";

    kill(child, SIGCONT);
    std::string resumed;
    // The child presents nothing after it resumes. The image has to come back from the screen the
    // display has kept, within its loop of wait and poll.
    for (int i = 0; i < 200 && resumed.find("\x1b_Ga=T") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        resumed += pty.written();
    }
    EXPECT_NE(resumed.find("\x1b_Ga=T"), std::string::npos) << "not drawn again";
    kill(child, SIGTERM);
    status = WaitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    // This deletion comes from the ordinary close, after SIGTERM has ended the loop.
    EXPECT_NE(pty.written().find(kKittyDeleteImage), std::string::npos);
}

// Through a link of 10 Mbit/s a fade of 31 steps 100 ms apart keeps its
// time: steps the terminal cannot take in time are dropped, the last is
// drawn.
TEST_F(TerminalDisplayTest, AFadeOverASlowLinkDropsStepsRatherThanFallBehind) {
    setenv("VISTELO_TERMINAL_GRAPHICS", "sixel", 1);
    Pty pty(200, 60);
    pty.resize(200, 60, 10, 20); // 2000 x 1200 pixels: the screen five times
    // 10 Mbit are 1,250,000 bytes a second. No model answers, which is why the graphics are forced
    // above.
    pty.startReading(nullptr, 10'000'000 / 8);
    auto display = DisplayOn(pty);
    ASSERT_TRUE(display->open());
    pty.written();
    auto screen = StripeScreen();
    KeyQueue keys;
    TimePoint start = Now();
    constexpr int kSteps = 31;
    for (int step = 0; step < kSteps; ++step) {
        // Counted from the start, not from the step before, so that a late step does not move the
        // ones after it.
        TimePoint due = start + step * 100ms;
        // A wait may end before its time, so the loop repeats until the step is due. Polling in
        // between keeps the display running while it is still sending.
        while (Now() < due) {
            display->wait(due);
            display->poll(keys);
        }
        for (std::uint32_t& c : screen->palette) {
            // Halves all three components at once; the mask clears their lowest bits so that none
            // slips into its neighbour. Setting the step's bits in blue marks the palette:
            // 0xC03020 becomes 0x601811 at step 1.
            c = ((c & 0xFEFEFE) >> 1) | static_cast<std::uint32_t>(step);
        }
        display->present(*screen);
    }
    Duration fade = Now() - start;
    // The last step is due at 3000 ms, so all the drawing together may add no more than 300 ms.
    EXPECT_LT(fade, 3300ms) << "the steps were delayed";
    // What is still going out goes, then the last step.
    std::string out = pty.written();
    TimePoint giveUp = Now() + 10s;
    // Ends after three rounds in a row without output. Any output starts the count again, because
    // a picture held back may follow the one just sent.
    for (int quiet = 0; quiet < 3 && Now() < giveUp;) {
        display->wait(Now() + 100ms);
        display->poll(keys);
        std::string more = pty.written();
        quiet = more.empty() ? quiet + 1 : 0;
        out += more;
    }
    display->close();
    std::size_t images = 0;
    // The step past each match keeps find from returning the same image for ever.
    for (std::size_t at = 0; (at = out.find("\x1bP", at)) != std::string::npos; ++at) {
        ++images;
    }
    EXPECT_LT(images, static_cast<std::size_t>(kSteps)) << "no step dropped";
    // At least the first picture and a later one have to get through, so dropping everything after
    // the first does not pass.
    EXPECT_GE(images, 2u);
    std::size_t last = out.rfind("\x1bP");
    ASSERT_NE(last, std::string::npos);
    // The decoding starts at the last image in the output, which must show the colours of the
    // final step, however many were dropped before it.
    testing_tty::SixelImage image = testing_tty::DecodeSixel(std::string_view(out).substr(last));
    ASSERT_TRUE(image.valid);
    // The expected colour comes from the palette, because the fade changes the palette alone and
    // leaves rgb as it was.
    EXPECT_EQ(image.at(0, 0), testing_tty::ThroughPercent(screen->palette[screen->index[0]]))
        << "the last step";
    std::printf("fade over 10 Mbit/s: %zu of %d steps drawn in %lld ms\n", images, kSteps,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(fade).count()));
}

} // namespace
} // namespace platform
