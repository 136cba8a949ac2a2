#include "host/host.h"

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/vbe_card.h"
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

std::unique_ptr<Display> DisplayForThisMachine() {
    std::string error;
    std::unique_ptr<Display> display = ChooseDisplay(windowTitle, error);
    if (!display) {
        std::fprintf(stderr, "vistelo: %s\n", error.c_str());
    }
    return display;
}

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
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

int FinishHost(int programExitCode) {
    bool failed = DisplayFailed();
    InstallDisplay(nullptr);
    return failed ? 1 : programExitCode;
}

} // namespace platform
