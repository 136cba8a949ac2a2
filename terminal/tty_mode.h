// Taking a terminal over for the graphics screen, and giving it back
// exactly as found on every way out, signals included.
//
// Taken: raw input (no echo, no line editing, bytes as they come; ISIG
// stays on, so Ctrl+C still raises SIGINT), the alternate screen, the
// cursor hidden, and when asked xterm's mouse reporting (modes 1002 and
// 1006), which every way of giving the terminal back turns off again.
// While it is taken:
// - SIGINT, SIGTERM, SIGHUP: the program is asked to quit (it leaves by its
//   Esc path) and a wait on TerminalWakeFd() ends;
// - SIGWINCH: a redraw is asked for;
// - SIGTSTP (Ctrl+Z): the terminal is given back while the program is
//   stopped and taken again, with a redraw, when it continues;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT: the terminal is given
//   back and the signal then does what it did before (by default it ends
//   the program).
// One terminal at a time: the state lives where signal handlers reach it.
#pragma once

#include <string>
#include <termios.h>

namespace platform {

// Takes the terminal `in` (its settings found as `saved`) with output on
// `out`, with mouse reporting if `mouse`. False, with `error` set, when it
// cannot.
bool TakeTerminal(int in, int out, const termios& saved, std::string& error, bool mouse = false);

// Sequences to send first whenever the terminal is given back (and while
// it is stopped): those that undo what the display set up after taking
// it, such as an image to delete. At most 255 bytes; empty for none.
void SetLeaveSequence(const std::string& sequence);

// Gives it back: mouse reporting off, settings as saved, the main screen,
// the cursor shown, the signals as they were.
void GiveTerminalBack();

// Readable after a signal that a waiting display must wake up for.
int TerminalWakeFd();
void DrainTerminalWake();

// True once after a resize or a return from Ctrl+Z: the terminal must be
// drawn anew. Taking the terminal clears it.
bool TakeRedrawRequest();

// The settings of raw input, made from `saved`.
termios RawSettings(const termios& saved);

} // namespace platform
