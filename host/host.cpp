#include "host/host.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/vbe_card.h"
#include "host/settings_file.h"
#include "messages/messages.h"
#include "terminal/terminal_display.h"
#include "window/window_display.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace platform {
namespace {

// Until the program names what it shows (pc::settitle).
const std::string windowTitle = "vistelo";

void OnEndSignal(int) {
    RequestQuit();
}

// SIGTERM is how a desktop (or a session ending) closes a program: it
// leaves at once, without its fade.
void OnTerminate(int) {
    RequestQuitAtOnce();
}

std::unique_ptr<Display> DisplayForThisMachine() {
    std::string error;
    std::unique_ptr<Display> display = ChooseDisplay(windowTitle, error);
    if (!display) {
        std::fprintf(stderr, "vistelo: %s\n", error.c_str());
    }
    return display;
}

// An empty value counts as unset, so DISPLAY= alone does not lead to a window attempt.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

} // namespace

std::unique_ptr<Display> ChooseDisplay(const std::string& title, std::string& error) {
    const char* wanted = std::getenv("VISTELO_DISPLAY");
    std::string_view choice = wanted != nullptr ? wanted : "";
    if (choice == "sdl") {
        return OpenWindowDisplay(title, error);
    }
    if (choice == "tty") {
        return OpenTerminalDisplay(error);
    }
    if (!choice.empty()) {
        error = FormattedMessage("VISTELO_DISPLAY deve ser sdl ou tty, e não \"%s\"", wanted);
        return nullptr;
    }
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
        // A window that cannot open falls through to the terminal. Text it left in `error` may
        // remain even when the terminal opens, so callers must judge by the pointer.
        if (auto window = OpenWindowDisplay(title, error)) {
            return window;
        }
    }
    if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) {
        return OpenTerminalDisplay(error);
    }
    if (error.empty()) {
        error = Message("sem tela: não há sessão gráfica (DISPLAY) e a saída não é um terminal");
    }
    return nullptr;
}

bool SetUpHost() {
    VbeCard card;
    std::string unknown;
    if (!ParseVbeCard(std::getenv("VISTELO_VBE_CARD"), card, unknown)) {
        std::fprintf(stderr, "vistelo: %s\n",
                     FormattedMessage("VISTELO_VBE_CARD: \"%s\" não é granularity=4, "
                                      "granularity=16, granularity=64, pitch=1024, "
                                      "windows=split nem list=long",
                                      unknown.c_str())
                         .c_str());
        return false;
    }
    InstallVbeCard(card);
    UseClock(ClockKind::Real);
    InstallDisplayFactory(DisplayForThisMachine);
    if (std::string path = SettingsFilePath(); !path.empty()) {
        InstallSettingsStore(SettingsFile(path));
    }
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

// Started from a file manager or a menu: a graphical session, the window
// as the display, and no terminal anywhere to read the program's lines in.
bool StartedFromTheDesktop() {
    const char* wanted = std::getenv("VISTELO_DISPLAY");
    bool window = wanted == nullptr || wanted[0] == '\0' || std::string_view(wanted) == "sdl";
    bool terminal =
        isatty(STDIN_FILENO) != 0 || isatty(STDOUT_FILENO) != 0 || isatty(STDERR_FILENO) != 0;
    return window && !terminal && (Set("DISPLAY") || Set("WAYLAND_DISPLAY"));
}

int FinishHost(int programExitCode) {
    bool failed = DisplayFailed();
    InstallDisplay(nullptr);
    // A run that failed before it showed anything said why on standard
    // output and error; from the desktop nobody reads those, so the same
    // lines are shown in a window until the user has seen them. A signal
    // then ends the program as it would any other.
    if (programExitCode != 0 && !failed && !ScreenShownOnce() && !TextWritten().empty() &&
        StartedFromTheDesktop()) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
        ShowMessageWindow(TextWritten());
    }
    return failed ? 1 : programExitCode;
}

} // namespace platform
