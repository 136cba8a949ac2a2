// Which maker's SVGA card sits in the emulated PC: what its VESA BIOS says
// about windows, granularity, line length and the order of its mode list.
// Programs of the time met all of these; the default is the plainest card.
#pragma once

#include <string>

namespace platform {

struct VbeCard {
    int granularityKiB = 64;   // the steps window positions move in: 4, 16 or 64 KiB
    bool paddedLines = false;  // the 800-wide mode's lines are 1024 bytes apart
    bool splitWindows = false; // window A reads only, window B writes only
    bool longList = false;     // text and direct-colour modes listed before the rest
};

// The card `text` names: comma-separated granularity=4|16|64, pitch=1024,
// windows=split, list=long, over the default card (empty text: the
// default). False, with `unknown` the first item it does not know, else.
bool ParseVbeCard(const char* text, VbeCard& card, std::string& unknown);

// The card in the slot. Power-on (ResetMachine) leaves it as installed.
void InstallVbeCard(const VbeCard& card);
const VbeCard& InstalledVbeCard();

} // namespace platform
