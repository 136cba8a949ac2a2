// Setting the emulated PC up for a real run on this machine, and taking it
// down again.
#pragma once

#include "emulated_pc/display.h"

#include <memory>
#include <string>

namespace platform {

// The SVGA card VISTELO_VBE_CARD names, real clock, signals that end the
// program by its Esc path, and the display chosen when the program first
// needs one. False, the reason said on standard error, when
// VISTELO_VBE_CARD names no card.
bool SetUpHost();

// Gives the display back and returns the exit code the process ends with:
// `programExitCode`, or 1 if no display could be had.
int FinishHost(int programExitCode);

// The display VISTELO_DISPLAY asks for (sdl or tty); when it is unset, the
// window in a graphical session, else the terminal when standard input and
// output are terminals. Null, with `error` set, when there is none.
std::unique_ptr<Display> ChooseDisplay(const std::string& title, std::string& error);

} // namespace platform
