// The emulated PC as a whole: power-on, the display it shows its screen
// through, and the hooks the tests use to look inside it.
#pragma once

#include "common/common.h"
#include "emulated_pc/display.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Power-on: text mode 3, black colour table, empty keyboard buffer, video
// memory cleared, no display. The clock is left as UseClock set it.
void ResetMachine();

// The display the screen is shown through (none: nothing is shown, and a
// key wait ends the program with Esc).
void InstallDisplay(std::unique_ptr<Display> display);
Display* CurrentDisplay();

// Where the display comes from when none is installed: asked once, the
// first time the program looks for a VGA or sets mode 13h. Null from it
// means there is none (it has said why on standard error).
using DisplayFactory = std::unique_ptr<Display> (*)();
void InstallDisplayFactory(DisplayFactory factory);

// The title the program last set with pc::settitle, cleaned of control
// characters and bytes that are not UTF-8.
const std::string& ProgramTitle();

// The current BIOS video mode (in an SVGA mode the card's own number for
// it, as AH = 0Fh reports it; vesa.h has the VESA number).
byte VideoMode();
// True in mode 13h and in the SVGA modes: the console draws its text.
bool GraphicsModeSet();

// What the display can show now (ScreenCapacity), mode 13h's screen when
// there is none.
ScreenCapacity DisplayCapacity();
// True once after what the open display can show changed (pc::displaychanged).
bool TakeDisplayChanged();

// For the BIOS's video service: the mode set through AH = 00h (bit 7 keeps
// video memory); the display opened for a graphics mode (false when it
// cannot be); an SVGA mode entered, with the number AH = 0Fh reports for
// it, its colours and console fresh unless it keeps the screen as it was.
void SetVideoMode(byte mode);
bool OpenDisplayForGraphics();
void SvgaModeEntered(byte biosNumber, bool fresh);

// What the program wrote to standard output and standard error while no
// screen was shown (the first 16 KB), as the window of a DOS box kept it
// after the program ended; and whether a screen was ever shown since
// power-on. A host whose user has no terminal to read the text in shows
// it in a window of its own.
const std::string& TextWritten();
bool ScreenShownOnce();
void KeepWrittenText(const char* text, std::size_t length);

// True once a display failed to open when mode 13h was set. The machine then
// queues Esc so the program leaves by its normal path, and the host gives
// the failure as its exit code.
bool DisplayFailed();

// Shows the screen if video memory, the colour table or the mask changed
// since it was last shown.
void PresentIfChanged();

// Builds the screen as it looks now.
void BuildScreen(Screen& screen);
// The same, without the colour of each pixel (`rgb` left empty) unless
// `withColours`: for a display that draws from the indices.
void BuildScreen(Screen& screen, bool withColours);
// The same into a screen built before: only `rows` are read again (all of
// them when the mode's size or the mask changed since), and `changed` and
// `coloursChanged` say what differs from before.
void BuildScreenRows(Screen& screen, RowSpan rows, bool coloursChanged, bool withColours);

// True while getch waits for a key, or the program gave up its time slice
// to wait for input (INT 2Fh, AX = 1680h); not during a delay.
bool WaitingForKey();

// Every delay() since power-on, in milliseconds.
const std::vector<unsigned>& DelaysCalled();

// Whether delay() shows the screen and returns at once, for a display whose
// user asked for no motion (the fades then show their last step at once).
// Off at start.
void UseDelaysAtOnce(bool atOnce);

// A file was dropped on the display's window: it waits for the program
// (pc::getdroppedfile). ForgetDroppedFiles is part of power-on.
void DropFile(const std::string& path);
void ForgetDroppedFiles();
bool DroppedFileWaiting();

// Reads the display's input into the keyboard buffer, and turns a quit
// request (signal, window closed) into Esc.
void PumpInput();

} // namespace platform
