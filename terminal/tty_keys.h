// Key presses as a terminal in raw mode sends them, turned into the keys a
// PC keyboard gives. Ordinary keys arrive as their character; the cursor
// and editing keys as escape sequences: ESC [ ... (CSI) or ESC O x (SS3),
// in the dialects of xterm, tmux, rxvt and the Linux console. Esc itself is
// a lone ESC byte, told apart from the start of a sequence by the time that
// passes before the next byte: a terminal sends a sequence in one go.
#pragma once

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TerminalKeyDecoder {
  public:
    // How long a lone ESC waits for the rest of a sequence.
    static constexpr Duration kEscapeTimeout = std::chrono::milliseconds(50);

    // Decodes bytes that arrived at `now`. Keys go to `keys`; like the BIOS
    // buffer it drops those that find it full. A sequence may end in a
    // later call.
    void feed(std::string_view bytes, TimePoint now, KeyQueue& keys);

    // Ends what waited too long for its next byte: a lone ESC becomes Esc,
    // an unfinished sequence is dropped.
    void expire(TimePoint now, KeyQueue& keys);

    // When expire() has something to end, if anything is pending.
    std::optional<TimePoint> deadline() const;

  private:
    void take(unsigned char b, KeyQueue& keys);
    void takePlain(unsigned char b, KeyQueue& keys);
    void takeInSequence(unsigned char b, KeyQueue& keys);
    void finishSequence(unsigned char final, KeyQueue& keys);

    std::string sequence_;  // an unfinished escape sequence, ESC first
    bool overlong_ = false; // too many parameter bytes: drop it when it ends
    TimePoint lastByte_{};
    int utf8Left_ = 0; // continuation bytes still due for a character
    unsigned utf8Code_ = 0;
};

} // namespace platform
