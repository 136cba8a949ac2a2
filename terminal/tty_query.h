// What the terminal can draw, asked of it when the display starts: the
// kitty graphics protocol, sixel, and the size of its cells in pixels.
//
// The questions go out together, the Primary Device Attributes last: every
// terminal answers that one (tmux and the Linux console too), and answers
// come in the order asked, so once it is in, no other answer is on its
// way. The answers are picked out of the input by the key decoder
// (tty_keys.h); keys typed meanwhile stay keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Kitty's query (a one-pixel image it only checks, a=q, id 31), the text
// area's size in pixels (CSI 14 t) and a cell's (CSI 16 t), the largest
// sixel image (XTSMGRAPHICS 2: the current one, then the most it can ever
// take, whose answer comes later and wins where there is one; the current
// one is only the window's size at start, and would keep a grown
// terminal's picture small) and the colour registers it has
// (XTSMGRAPHICS 1), then the Primary Device Attributes (CSI c).
constexpr char kTerminalQuestions[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
                                      "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[?2;4;0S\x1b[?1;1;0S\x1b[c";

// How long the display waits for the answers: a round trip over a slow
// link, and not long enough to notice at start.
constexpr int kAnswerTimeoutMs = 400;

enum class TerminalGraphics { Blocks, Sixel, Kitty };

struct TerminalAbilities {
    bool attributes = false; // the Primary Device Attributes came
    bool kitty = false;      // kitty's query was answered OK
    bool sixel = false;      // attribute 4
    int cellWidth = 0;       // from CSI 16 t
    int cellHeight = 0;
    int areaWidth = 0; // from CSI 14 t
    int areaHeight = 0;
    int sixelWidth = 0; // from XTSMGRAPHICS
    int sixelHeight = 0;
    int colourRegisters = 0;
};

// Notes one answer as the key decoder gives it ("?62;4c", "6;20;10t",
// "Gi=31;OK"); answers to other questions change nothing.
void NoteAnswer(std::string_view answer, TerminalAbilities& abilities);

// The kitty protocol where answered, sixel where listed, else half blocks.
TerminalGraphics ChooseGraphics(const TerminalAbilities& abilities);

// VISTELO_TERMINAL_GRAPHICS: "kitty", "sixel" or "blocks"; nothing for
// any other value.
std::optional<TerminalGraphics> GraphicsNamed(std::string_view name);

} // namespace platform
