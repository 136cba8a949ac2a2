// The seam between the emulated PC and whatever shows its screen: a window,
// a terminal, or the tests' recorder. Nothing but the emulated PC calls it.
#pragma once

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kTextColumns = 40; // mode 13h text: 8 x 8 cells
constexpr int kTextRows = 25;

// One picture of the screen: the 320 x 200 pixels as 0x00RRGGBB, and the
// console text that is visible on it ('\0' where the console drew nothing
// or the picture has since covered it). A window shows the pixels only; a
// terminal, too coarse for 8 x 8 glyphs, can show the text as text.
// The same pixels as indices into `palette` (the pixel mask applied), and
// the DAC's 256 colours as 0x00RRGGBB, for displays that draw with a
// colour table of their own (sixel): rgb[i] == palette[index[i]].
struct Screen {
    std::array<std::uint32_t, kScreenWidth * kScreenHeight> rgb{};
    std::array<std::uint8_t, kScreenWidth * kScreenHeight> index{};
    std::array<std::uint32_t, 256> palette{};
    std::array<std::array<char, kTextColumns>, kTextRows> text{};
};

class Display {
  public:
    virtual ~Display() = default;

    // The graphics mode was entered: show the window, take the terminal.
    // False when that cannot be done.
    virtual bool open() = 0;
    // Back to the text mode: give everything back exactly as found.
    virtual void close() = 0;
    // Show one screen.
    virtual void present(const Screen& screen) = 0;
    // Turn pending input into keys in the BIOS queue.
    virtual void poll(KeyQueue& keys) = 0;
    // Block until input arrives or `deadline` passes.
    virtual void wait(TimePoint deadline) = 0;
    // The title the program gave its screen (pc::settitle), free of
    // control characters: whenever it changes, and once when the display
    // comes into use with one set. It may come before open(). A screen is
    // presented after every change, so a display that draws the title
    // into its screen draws it with the frame it belongs to.
    virtual void setTitle(const std::string& title) { (void)title; }
    // True while text written to standard error would land on what the
    // display shows (a terminal display on the terminal standard error goes
    // to): the machine then holds that text until the display is closed.
    virtual bool coversStandardError() const { return false; }
    // One line saying why open() or the set-up failed.
    virtual std::string error() const { return {}; }
};

} // namespace platform
