// Key presses as a terminal in raw mode sends them, turned into the keys a
// PC keyboard gives. Ordinary keys arrive as their character; the cursor
// and editing keys as escape sequences: ESC [ ... (CSI) or ESC O x (SS3),
// in the dialects of xterm, tmux, rxvt and the Linux console. Esc itself is
// a lone ESC byte, told apart from the start of a sequence by the time that
// passes before the next byte: a terminal sends a sequence in one go.
//
// The same stream carries xterm's mouse reports, which are kept apart
// from the keys: SGR reports (mode 1006), ESC [ < code ; column ; row and
// M for a press or motion, m for a release; and the older reports of a
// terminal without SGR, ESC [ M and three bytes of 32 + code, column, row.
// The code's bits 0 and 1 are the button (0 left, 1 middle, 2 right, 3 none
// or released), 32 marks motion, 64 the wheel (64 up, 65 down); 4, 8 and 16
// are Shift, Alt and Ctrl.
//
// It carries, too, the terminal's answers to the questions the display
// asks (see tty_query.h), which are not keys either: reports of the form
// ESC [ ? ... c, ESC [ ? ... S and ESC [ ... t, and application program
// commands, ESC _ ... ESC \ (kitty's answers). An answer that comes late
// is still not taken for keys. Answers may come apart over a slow link, so
// what can only be an answer (ESC _, ESC [ ?, ESC [ <) waits longer for
// its rest than a key, and so does everything while answers are on their
// way; an answer that never ends is dropped after that time or a few KB,
// and what follows is typed again.
#pragma once

#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TerminalMouseReport {
    int code;
    int column; // cells from 1
    int row;
    bool release; // SGR's final m
    bool operator==(const TerminalMouseReport&) const = default;
};

class TerminalKeyDecoder {
  public:
    // How long a lone ESC waits for the rest of a sequence.
    static constexpr Duration kEscapeTimeout = std::chrono::milliseconds(50);
    // How long an answer, or anything while answers are due, waits.
    static constexpr Duration kAnswerTimeout = std::chrono::milliseconds(500);

    // Decodes bytes read together at `now`. Keys go to `keys`; like the
    // BIOS buffer it drops those that find it full. A sequence may end in
    // a later call.
    void feed(std::string_view bytes, TimePoint now, KeyQueue& keys);

    // Nothing more was waiting to be read at `now` (the time taken before
    // looking): ends what waited too long since its first byte, a lone ESC
    // becoming Esc and an unfinished sequence dropped.
    void expire(TimePoint now, KeyQueue& keys);

    // The questions went out: their answers may come until `until`, or
    // until the Primary Device Attributes, asked last, have come.
    void awaitAnswers(TimePoint until);

    // When expire() has something to end, if anything is pending.
    std::optional<TimePoint> deadline() const;

    // The mouse reports decoded since the last call, oldest first.
    std::vector<TerminalMouseReport> takeMouseReports();

    // The answers decoded since the last call, oldest first, without their
    // ESC [ or ESC _ and ESC \: "?62;4c", "6;20;10t", "Gi=31;OK".
    std::vector<std::string> takeAnswers();

  private:
    void take(unsigned char b, KeyQueue& keys);
    void takePlain(unsigned char b, KeyQueue& keys);
    void takeInSequence(unsigned char b, KeyQueue& keys);
    void finishSequence(unsigned char final, KeyQueue& keys);
    bool finishMouseReport(std::string_view text, unsigned char final);
    void takeInCommand(unsigned char b, KeyQueue& keys);
    void keepAnswer(std::string_view answer);
    bool swallow();
    Duration limit() const;

    std::string sequence_;      // an unfinished escape sequence, ESC first
    bool overlong_ = false;     // too many parameter bytes: drop it when it ends
    TimePoint now_{};           // when the bytes being decoded were read
    TimePoint sequenceStart_{}; // when sequence_'s first byte was read
    TimePoint legacyStart_{};   // and legacyReport_'s
    std::size_t swallowed_ = 0; // bytes of an overlong answer so far
    std::optional<TimePoint> answersDue_;
    int utf8Left_ = 0; // continuation bytes still due for a character
    unsigned utf8Code_ = 0;
    std::vector<TerminalMouseReport> mouse_;
    static constexpr std::size_t kMostReports = 256; // a flood is cut here
    std::string legacyReport_;                       // bytes of an ESC [ M report so far
    bool inLegacyReport_ = false;
    std::vector<std::string> answers_;
    static constexpr std::size_t kMostAnswers = 32;
    bool inCommand_ = false;     // in ESC _ ... ESC \ (sequence_ holds it)
    bool commandEscape_ = false; // its last byte was ESC
};

} // namespace platform
