#include "terminal/tty_mode.h"
#include "messages/messages.h"

#include "emulated_pc/keyboard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// The alternate screen (xterm's mode 1049 also saves the cursor), the
// cursor hidden and the window's title saved on xterm's title stack; and
// back: default colours, cursor shown, main screen, the title as it was.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[22;0t";
constexpr char kLeaveScreen[] = "\x1b[23;0t\x1b[0m\x1b[?25h\x1b[?1049l";
// xterm's mouse reporting: presses, releases and motion with a button held
// (1002), in SGR's form (1006); and off again, before the screen goes back.
constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr int kMaxSignal = 65;

// Everything here is read by signal handlers: plain storage, set up
// before the handlers are installed.
int inFd = -1;
int outFd = -1;
termios savedSettings{};
termios rawSettings{};
int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t taken = 0;   // between TakeTerminal and GiveTerminalBack
volatile std::sig_atomic_t inForce = 0; // raw mode and alternate screen in force now
volatile std::sig_atomic_t redrawRequested = 0;
volatile std::sig_atomic_t mouseReporting = 0; // asked for by TakeTerminal
char leaveExtra[256];
volatile std::sig_atomic_t leaveExtraLength = 0;
struct sigaction previous[kMaxSignal];
bool installed[kMaxSignal];

// Async-signal-safe from here to the handlers: write, tcsetattr,
// sigaction, sigprocmask and raise only.

void WriteAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the terminal is gone or will not take more
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void Wake() {
    if (wakePipe[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t ignored = write(wakePipe[1], &byte, 1);
    }
}

void WriteEnterScreen() {
    WriteAll(outFd, kEnterScreen, sizeof kEnterScreen - 1);
    if (mouseReporting != 0) {
        WriteAll(outFd, kMouseOn, sizeof kMouseOn - 1);
    }
}

void EnterMode() {
    inForce = 1;
    tcsetattr(inFd, TCSAFLUSH, &rawSettings);
    WriteEnterScreen();
}

// TCSAFLUSH: what was typed at the picture is not left for the shell.
void LeaveMode() {
    if (inForce == 0) {
        return;
    }
    inForce = 0;
    WriteAll(outFd, leaveExtra, static_cast<std::size_t>(leaveExtraLength));
    if (mouseReporting != 0) {
        WriteAll(outFd, kMouseOff, sizeof kMouseOff - 1);
    }
    WriteAll(outFd, kLeaveScreen, sizeof kLeaveScreen - 1);
    tcsetattr(inFd, TCSAFLUSH, &savedSettings);
}

bool IsDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}
bool IsIgnored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Runs the handler that was there before ours, if it was a function.
void CallPrevious(int signal, siginfo_t* info, void* context) {
    const struct sigaction& action = previous[signal];
    if ((action.sa_flags & SA_SIGINFO) != 0) {
        if (action.sa_sigaction != nullptr) {
            action.sa_sigaction(signal, info, context);
        }
    } else if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
        action.sa_handler(signal);
    }
}

// Ctrl+C, kill, hang-up: the program leaves by its Esc path, with its
// fade-out, and gives the terminal back on the way.
void OnEndSignal(int signal, siginfo_t* info, void* context) {
    int savedErrno = errno;
    if (IsDefault(previous[signal])) {
        RequestQuit();
    } else {
        CallPrevious(signal, info, context);
    }
    Wake();
    errno = savedErrno;
}

void OnResize(int signal, siginfo_t* info, void* context) {
    int savedErrno = errno;
    CallPrevious(signal, info, context);
    redrawRequested = 1;
    Wake();
    errno = savedErrno;
}

void OnStop(int signal, siginfo_t* info, void* context);

void Install(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void TakeAgainAfterStop() {
    if (taken != 0) {
        EnterMode();
        redrawRequested = 1;
        Wake();
    }
}

// Ctrl+Z: the shell gets its terminal back while the program is stopped.
void OnStop(int signal, siginfo_t*, void*) {
    int savedErrno = errno;
    LeaveMode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(signal, &stop, nullptr);
    sigset_t only;
    sigset_t before;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);                            // held while this handler runs ...
    sigprocmask(SIG_UNBLOCK, &only, &before); // ... and stops the program here
    sigprocmask(SIG_SETMASK, &before, nullptr);
    Install(signal, OnStop);
    if (inForce == 0) {
        TakeAgainAfterStop();
    }
    errno = savedErrno;
}

// Continued after a stop that could not be caught (SIGSTOP): the shell
// may have changed the settings and the screen meanwhile.
void OnContinue(int signal, siginfo_t* info, void* context) {
    int savedErrno = errno;
    CallPrevious(signal, info, context);
    TakeAgainAfterStop();
    errno = savedErrno;
}

// A crash: give the terminal back, then let the signal do what it did
// before we came (by default, end the program with a core). A fault the
// processor raised happens again when the handler returns; one that was
// sent is sent again.
void OnCrash(int signal, siginfo_t* info, void*) {
    LeaveMode();
    struct sigaction before = previous[signal];
    if (IsIgnored(before)) {
        before.sa_handler = SIG_DFL;
    }
    sigaction(signal, &before, nullptr);
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGQUIT) {
        raise(signal);
    }
}

template <typename Each> void ForEachSignal(Each each) {
    for (int s : kEndSignals) {
        each(s, OnEndSignal);
    }
    for (int s : kCrashSignals) {
        each(s, OnCrash);
    }
    each(SIGWINCH, OnResize);
    each(SIGTSTP, OnStop);
    each(SIGCONT, OnContinue);
}

// The handlers must not run while they are being put in or taken out.
sigset_t BlockOurSignals() {
    sigset_t all;
    sigset_t before;
    sigemptyset(&all);
    ForEachSignal([&](int s, auto) { sigaddset(&all, s); });
    sigprocmask(SIG_BLOCK, &all, &before);
    return before;
}

void InstallHandlers() {
    ForEachSignal([](int s, void (*handler)(int, siginfo_t*, void*)) {
        sigaction(s, nullptr, &previous[s]);
        // A signal someone chose to ignore (nohup, a shell without job
        // control) stays ignored.
        bool keepIgnoring =
            IsIgnored(previous[s]) && (s == SIGHUP || s == SIGINT || s == SIGTERM || s == SIGTSTP);
        installed[s] = !keepIgnoring;
        if (installed[s]) {
            Install(s, handler);
        }
    });
}

void RemoveHandlers() {
    ForEachSignal([](int s, auto) {
        if (installed[s]) {
            sigaction(s, &previous[s], nullptr);
            installed[s] = false;
        }
    });
}

void CloseWakePipe() {
    for (int& fd : wakePipe) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

} // namespace

termios RawSettings(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // ISIG stays: Ctrl+C raises SIGINT, as a terminal user expects.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

bool TakeTerminal(int in, int out, const termios& saved, std::string& error, bool mouse) {
    if (taken != 0) {
        error = Message("o terminal já está em uso");
        return false;
    }
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = FormattedMessage("não é possível criar um pipe: %s", std::strerror(errno));
        return false;
    }
    sigset_t mask = BlockOurSignals();
    inFd = in;
    outFd = out;
    savedSettings = saved;
    rawSettings = RawSettings(saved);
    redrawRequested = 0;
    mouseReporting = mouse ? 1 : 0;
    leaveExtraLength = 0;
    InstallHandlers();
    taken = 1;
    inForce = 1;
    bool ok = tcsetattr(in, TCSAFLUSH, &rawSettings) == 0;
    if (ok) {
        WriteEnterScreen();
    } else {
        error = FormattedMessage("não é possível pôr o terminal em modo de entrada crua: %s",
                                 std::strerror(errno));
        inForce = 0;
        taken = 0;
        RemoveHandlers();
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (!ok) {
        CloseWakePipe();
    }
    return ok;
}

void SetLeaveSequence(const std::string& sequence) {
    sigset_t mask = BlockOurSignals();
    std::size_t length = std::min(sequence.size(), sizeof leaveExtra - 1);
    std::memcpy(leaveExtra, sequence.data(), length);
    leaveExtraLength = static_cast<std::sig_atomic_t>(length);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void GiveTerminalBack() {
    if (taken == 0) {
        return;
    }
    sigset_t mask = BlockOurSignals();
    LeaveMode();
    taken = 0;
    RemoveHandlers();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    CloseWakePipe();
}

int TerminalWakeFd() {
    return wakePipe[0];
}

void DrainTerminalWake() {
    char buffer[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

bool TakeRedrawRequest() {
    if (redrawRequested == 0) {
        return false;
    }
    redrawRequested = 0;
    return true;
}

} // namespace platform
