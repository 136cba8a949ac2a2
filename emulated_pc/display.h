// The seam between the emulated PC and whatever shows its screen: a window,
// a terminal, or the tests' recorder. Nothing but the emulated PC calls it.
#pragma once

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Mode 13h's screen; the SVGA modes have their own sizes.
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kTextColumns = 40; // mode 13h text: 8 x 8 cells
constexpr int kTextRows = 25;

// One picture of the screen, at the mode's size (320 x 200 in mode 13h):
// its pixels as 0x00RRGGBB row after row, and the console text that is
// visible on it, one string of `width` / 8 characters a text row ('\0'
// where the console drew nothing or the picture has since covered it). A
// window shows the pixels only; a terminal, too coarse for the glyphs, can
// show the text as text.
// The same pixels as indices into `palette` (the pixel mask applied), and
// the DAC's 256 colours as 0x00RRGGBB, for displays that draw with a
// colour table of their own (sixel): rgb[i] == palette[index[i]].
// Rows first to end - 1 of a screen; empty when end <= first.
struct RowSpan {
    int first = 0;
    int end = 0;
    bool empty() const { return end <= first; }
    // The span that covers both.
    RowSpan with(const RowSpan& other) const {
        if (empty()) {
            return other;
        }
        if (other.empty()) {
            return *this;
        }
        return {first < other.first ? first : other.first, end > other.end ? end : other.end};
    }
    bool operator==(const RowSpan&) const = default;
};

// `changed` and `coloursChanged` tell what differs from the screen the
// display was shown before (everything for the first screen of a mode), so
// that a display can send on only the rows that changed.
struct Screen {
    int width = kScreenWidth;
    int height = kScreenHeight;
    std::vector<std::uint32_t> rgb =
        std::vector<std::uint32_t>(std::size_t{kScreenWidth} * kScreenHeight);
    std::vector<std::uint8_t> index =
        std::vector<std::uint8_t>(std::size_t{kScreenWidth} * kScreenHeight);
    std::array<std::uint32_t, 256> palette{};
    std::vector<std::string> text =
        std::vector<std::string>(kTextRows, std::string(kTextColumns, '\0'));
    RowSpan changed{0, kScreenHeight};
    bool coloursChanged = true;
};

// What a display can show at one screen pixel to one of its own: a
// window's area in real pixels, a page's viewport in device pixels, what a
// terminal's cells hold. The SVGA modes the BIOS lists are the ones that fit.
// A window may also grow to show a larger screen: `largestWidth` x
// `largestHeight` is the most it can show so (its monitor), 0 when it is
// the same. The standard modes are listed as far as that; the display's
// own mode is `width` x `height`.
struct ScreenCapacity {
    int width = kScreenWidth;
    int height = kScreenHeight;
    int largestWidth = 0;
    int largestHeight = 0;
    bool operator==(const ScreenCapacity&) const = default;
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
    // What it can show now (asked whenever the BIOS lists its modes, so a
    // window resized or a phone turned offers its new shape, and at every
    // poll, so that the program hears of a change: pc::displaychanged).
    virtual ScreenCapacity capacity() const { return {}; }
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
    // The name the program's choices for this display are kept under
    // between runs (pc::getsettings); empty: none are kept.
    virtual std::string settingsName() const { return {}; }
    // True for a display that draws from `index` and `palette` alone: its
    // screens come without `rgb`, which a large screen spends most of its
    // building on.
    virtual bool drawsFromIndices() const { return false; }
    // One line saying why open() or the set-up failed.
    virtual std::string error() const { return {}; }
};

} // namespace platform
