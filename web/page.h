// What the C++ side of the web page asks of the page's script (page.js):
// the chooser, the screen canvas, and the waits that give the browser's
// event loop its time. Only this folder talks to the browser.
#pragma once

#include "emulated_pc/clock.h"
#include "emulated_pc/display.h"

#include <cstdint>
#include <string>
#include <vector>

namespace page {

// Waits until the user has chosen pictures (with the chooser, by dropping
// files, with the sample button or a ?pcx= address) and returns their paths
// in Emscripten's in-memory file system. A file the browser could not read
// is named all the same, but is not there.
std::vector<std::string> WaitForPictures();

// The program has ended with `exitCode`; what it wrote in the text mode is
// shown beside the chooser.
void ProgramEnded(int exitCode);

// The screen canvas in place of the chooser, and back.
void ShowScreen();
void HideScreen();

// The screen's bottom text row, where the viewer shows where it is: its
// top pixel row, its cells' height, how many cells from the left hold
// text, and that text.
struct StatusRow {
    int top = 0;
    int cellHeight = 8;
    int cells = 0;
    std::string text;
};

// Draws width x height pixels (320 x 200 in mode 13h), each an index into
// `palette`'s 256 colours (0x00RRGGBB), on the canvas, made that size: of
// them only the rows of `changed` differ from the frame drawn before,
// unless `coloursChanged` (the palette is new, or the frame is the first of
// its mode). The page draws the status row again where its own is too
// small to read, and tells it to screen readers.
void DrawScreen(const std::uint8_t* pixels, const std::uint32_t* palette, int width, int height,
                platform::RowSpan changed, bool coloursChanged, const StatusRow& row);

// While the page watches the browser's frames (the program in use): how
// long ago the latest began and the time between them.
bool BrowserFrames(platform::Duration& sinceLast, platform::Duration& period);

// The user asked the browser for less motion (prefers-reduced-motion).
bool ReducedMotion();

// The browser's viewport in device pixels: what the page can show at one
// screen pixel to one of the device's.
int ViewportWidth();
int ViewportHeight();

// The tab's title: the picture's name and place while it is shown.
void SetTitle(const std::string& title);

// Gives the browser its event loop until `deadline`, or (waiting for input)
// until a key the viewer takes has been pressed or the pointer has done
// something.
void SleepUntil(platform::TimePoint deadline);
void WaitForKeyUntil(platform::TimePoint deadline);

// What the pointer did on the screen, one step at a time, in the order it
// happened: a move to screen pixel (a, b) of the screen, button a
// (0 left, 1 right, 2 middle) going down (b = 1) or up (b = 0), or the
// wheel turned by a clicks (positive toward the user).
struct PointerStep {
    enum Kind { kMove = 0, kButton = 1, kWheel = 2 } kind = kMove;
    int a = 0;
    int b = 0;
};

// The oldest step not yet taken; false when there is none.
bool TakePointerStep(PointerStep& step);
bool PointerStepWaiting();

} // namespace page
