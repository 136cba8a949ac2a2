#include "window/display_lost.h"

#include "messages/messages.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

// Written before the loss, so the handler itself only writes and leaves.
std::string lostLine;

int DisplayLost(::Display*) {
    std::fflush(stdout);
    ssize_t written = write(STDERR_FILENO, lostLine.data(), lostLine.size());
    (void)written;
    _exit(1); // Xlib ends the process if a handler returns; nothing may touch X now
}

} // namespace

void EndTheRunWhenTheDisplayIsLost() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    const char* name = std::getenv("DISPLAY");
    lostLine = "vistelo: " +
               FormattedMessage("a ligação com a tela X (DISPLAY %s) se perdeu",
                                name != nullptr ? name : "") +
               "\n";
    XSetIOErrorHandler(DisplayLost);
}

} // namespace platform
