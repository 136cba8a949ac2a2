#include "terminal/tty_keys.h"

#include "emulated_pc/pc_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace platform {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr std::size_t kLongestSequence = 16;
// The terminal's answers are longer: a VT340's attributes, kitty's errors.
constexpr std::size_t kLongestAnswer = 96;
// An answer this long is no answer but a flood: dropped, and the bytes
// after it typed again.
constexpr std::size_t kMostSwallowed = 4096;

// Of an extended key's codes (emulated_pc/pc_keys.h) the terminal gives
// the key alone and with Ctrl held; 0 where the PC has none.
constexpr ExtendedKeyCodes kNone{0, 0, 0, 0};
// Shift+Tab: character 0 and Tab's scan code.
constexpr ExtendedKeyCodes kBackTab{0x0F, 0x0F, 0x0F, 0};

// Keys named by the last byte of ESC [ ... or ESC O ...: xterm's cursor
// keys (ESC [ A, or ESC O A in application mode), Home and End (H, F),
// F1 to F4 (ESC O P ...), Shift+Tab (ESC [ Z).
ExtendedKeyCodes LetterKey(unsigned char final) {
    switch (final) {
    case 'A':
        return kUpKey;
    case 'B':
        return kDownKey;
    case 'C':
        return kRightKey;
    case 'D':
        return kLeftKey;
    case 'H':
        return kHomeKey;
    case 'F':
        return kEndKey;
    case 'P':
        return FunctionKey(1);
    case 'Q':
        return FunctionKey(2);
    case 'R':
        return FunctionKey(3);
    case 'S':
        return FunctionKey(4);
    case 'Z':
        return kBackTab;
    default:
        return kNone;
    }
}

// Keys named by the number of ESC [ n ~ (VT220 style, sent by xterm, tmux,
// rxvt and the Linux console; rxvt says 7 and 8 for Home and End).
ExtendedKeyCodes NumberedKey(int n) {
    switch (n) {
    case 1:
    case 7:
        return kHomeKey;
    case 2:
        return kInsertKey;
    case 3:
        return kDeleteKey;
    case 4:
    case 8:
        return kEndKey;
    case 5:
        return kPageUpKey;
    case 6:
        return kPageDownKey;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return FunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return FunctionKey(n - 11);
    case 23:
    case 24:
        return FunctionKey(n - 12);
    default:
        return kNone;
    }
}

// The numeric keypad in application mode sends ESC O and a letter for the
// character on the key.
char KeypadCharacter(unsigned char final) {
    if (final >= 'p' && final <= 'y') {
        return static_cast<char>('0' + (final - 'p'));
    }
    switch (final) {
    case 'M':
        return '\r';
    case 'j':
        return '*';
    case 'k':
        return '+';
    case 'l':
        return ',';
    case 'm':
        return '-';
    case 'n':
        return '.';
    case 'o':
        return '/';
    case 'X':
        return '=';
    default:
        return '\0';
    }
}

// The numbers of a parameter string "1;5": up to two, 1 where left out.
struct Parameters {
    int first = 1;
    int second = 1;
    int count = 0;
    bool valid = true;
};
Parameters ParseParameters(std::string_view text) {
    Parameters p;
    int* slots[2] = {&p.first, &p.second};
    std::size_t start = 0;
    for (int i = 0; start <= text.size(); ++i) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view field = text.substr(start, end - start);
        if (i < 2 && !field.empty()) {
            auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), *slots[i]);
            if (ec != std::errc() || ptr != field.data() + field.size()) {
                p.valid = false;
            }
        }
        p.count = i + 1;
        start = end + 1;
    }
    if (text.empty()) {
        p.count = 0;
    }
    return p;
}

// xterm's modifier parameter is 1 plus a bit set: Shift 1, Alt 2, Ctrl 4.
bool CtrlHeld(int modifier) {
    return modifier >= 2 && ((modifier - 1) & 4) != 0;
}

void PushExtended(ExtendedKeyCodes codes, bool ctrl, KeyQueue& keys) {
    byte scan = ctrl ? codes.ctrl : codes.plain;
    if (scan != 0) {
        keys.push(Key{0, scan});
    }
}

// Keys typed as one byte, with the scan code a PC gives for those that
// have their own key.
Key PlainKey(unsigned char b) {
    switch (b) {
    case '\r':
        return Key{13, 0x1C};
    case '\n':
        return Key{10, 0x1C}; // Ctrl+Enter on a PC
    case '\t':
        return Key{9, 0x0F};
    case 0x7F:
    case 0x08:
        return Key{8, 0x0E}; // terminals send DEL or BS for Backspace
    case 0x00:
        return Key{0, 0x03}; // Ctrl+Space, Ctrl+2
    default:
        return Key{b, 0};
    }
}

} // namespace

void TerminalKeyDecoder::feed(std::string_view bytes, TimePoint now, KeyQueue& keys) {
    now_ = now;
    for (char c : bytes) {
        take(static_cast<unsigned char>(c), keys);
    }
}

void TerminalKeyDecoder::awaitAnswers(TimePoint until) {
    answersDue_ = until;
}

// A key's rest comes within 50 ms; an answer's may take longer on a slow
// link, and while answers are due any ESC may begin one.
Duration TerminalKeyDecoder::limit() const {
    bool answer = inCommand_ || (sequence_.size() > 2 && sequence_[1] == '[' &&
                                 (sequence_[2] == '?' || sequence_[2] == '<'));
    return answer || answersDue_ ? kAnswerTimeout : kEscapeTimeout;
}

void TerminalKeyDecoder::expire(TimePoint now, KeyQueue& keys) {
    if (answersDue_ && now >= *answersDue_) {
        answersDue_.reset();
    }
    if (inLegacyReport_ && now - legacyStart_ >= kEscapeTimeout) {
        inLegacyReport_ = false; // cut short: what follows is typed again
    }
    if (sequence_.empty() || now - sequenceStart_ < limit()) {
        return;
    }
    // A sequence cut short is most likely a slow link, not keys someone
    // typed within 50 ms; only a lone ESC is taken for the Esc key.
    if (sequence_.size() == 1) {
        keys.push(Key{27, 0x01});
    }
    sequence_.clear();
    overlong_ = false;
    swallowed_ = 0;
    inCommand_ = commandEscape_ = false;
}

std::optional<TimePoint> TerminalKeyDecoder::deadline() const {
    if (sequence_.empty()) {
        return std::nullopt;
    }
    TimePoint end = sequenceStart_ + limit();
    if (answersDue_) {
        // Once no answer is due, a key's own limit holds again.
        end = std::min(end, std::max(*answersDue_, sequenceStart_ + kEscapeTimeout));
    }
    return end;
}

std::vector<std::string> TerminalKeyDecoder::takeAnswers() {
    std::vector<std::string> answers;
    answers.swap(answers_);
    return answers;
}

void TerminalKeyDecoder::keepAnswer(std::string_view answer) {
    if (answers_.size() < kMostAnswers) {
        answers_.emplace_back(answer);
    }
}

// A byte of an answer too long to keep. False once it is a flood: the
// answer is then dropped and the bytes after it count on their own.
bool TerminalKeyDecoder::swallow() {
    overlong_ = true;
    if (++swallowed_ < kMostSwallowed) {
        return true;
    }
    sequence_.clear();
    overlong_ = false;
    swallowed_ = 0;
    inCommand_ = commandEscape_ = false;
    return false;
}

// ESC _ ... ESC \ (or BEL): kept as an answer when it ends, dropped when
// it grows too long or another sequence breaks in.
void TerminalKeyDecoder::takeInCommand(unsigned char b, KeyQueue& keys) {
    if (commandEscape_) {
        commandEscape_ = false;
        inCommand_ = false;
        bool ended = b == '\\';
        if (ended && !overlong_) {
            keepAnswer(std::string_view(sequence_).substr(2));
        }
        sequence_.clear();
        overlong_ = false;
        swallowed_ = 0;
        if (!ended) {
            take(kEsc, keys);
            take(b, keys);
        }
        return;
    }
    if (b == kEsc) {
        commandEscape_ = true;
    } else if (b == 0x07) {
        inCommand_ = false;
        if (!overlong_) {
            keepAnswer(std::string_view(sequence_).substr(2));
        }
        sequence_.clear();
        overlong_ = false;
        swallowed_ = 0;
    } else if (sequence_.size() < kLongestAnswer) {
        sequence_.push_back(static_cast<char>(b));
    } else {
        swallow();
    }
}

std::vector<TerminalMouseReport> TerminalKeyDecoder::takeMouseReports() {
    std::vector<TerminalMouseReport> reports;
    reports.swap(mouse_);
    return reports;
}

// "<code;column;row" and M or m; false when it is not a mouse report.
bool TerminalKeyDecoder::finishMouseReport(std::string_view text, unsigned char final) {
    if (text.empty() || text[0] != '<' || (final != 'M' && final != 'm')) {
        return false;
    }
    int values[3] = {0, 0, 0};
    int count = 0;
    bool digits = false;
    for (char c : text.substr(1)) {
        if (c >= '0' && c <= '9') {
            if (count >= 3 || values[count] > 100000) {
                return true; // malformed: dropped
            }
            values[count] = values[count] * 10 + (c - '0');
            digits = true;
        } else if (c == ';' && digits && count < 2) {
            ++count;
            digits = false;
        } else {
            return true;
        }
    }
    if (count == 2 && digits && mouse_.size() < kMostReports) {
        mouse_.push_back(TerminalMouseReport{values[0], values[1], values[2], final == 'm'});
    }
    return true;
}

void TerminalKeyDecoder::take(unsigned char b, KeyQueue& keys) {
    if (inLegacyReport_) {
        legacyReport_.push_back(static_cast<char>(b));
        if (legacyReport_.size() == 3) {
            inLegacyReport_ = false;
            auto at = [this](int i) { return static_cast<unsigned char>(legacyReport_[i]) - 32; };
            int code = at(0);
            if (code >= 0 && at(1) > 0 && at(2) > 0 && mouse_.size() < kMostReports) {
                // Code 3 is a release; the older reports do not say which.
                mouse_.push_back(TerminalMouseReport{code, at(1), at(2), false});
            }
        }
        return;
    }
    if (sequence_.empty()) {
        takePlain(b, keys);
    } else {
        takeInSequence(b, keys);
    }
}

void TerminalKeyDecoder::takePlain(unsigned char b, KeyQueue& keys) {
    // UTF-8: a character beyond ASCII comes as a lead byte and
    // continuation bytes. The PC's characters above 127 are one byte, so
    // those of U+0080 to U+00FF are given as that byte, the rest dropped.
    if (utf8Left_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8Code_ = (utf8Code_ << 6) | (b & 0x3Fu);
            if (--utf8Left_ == 0 && utf8Code_ >= 0x80 && utf8Code_ <= 0xFF) {
                keys.push(Key{static_cast<byte>(utf8Code_), 0});
            }
            return;
        }
        utf8Left_ = 0; // a broken character: the byte starts afresh
    }
    if (b == kEsc) {
        sequence_.assign(1, static_cast<char>(b));
        sequenceStart_ = now_;
        return;
    }
    if (b < 0x80) {
        keys.push(PlainKey(b));
    } else if ((b & 0xE0) == 0xC0) {
        utf8Left_ = 1;
        utf8Code_ = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
        utf8Left_ = 2;
        utf8Code_ = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
        utf8Left_ = 3;
        utf8Code_ = b & 0x07u;
    }
    // A stray continuation byte or an invalid lead byte is dropped.
}

void TerminalKeyDecoder::takeInSequence(unsigned char b, KeyQueue& keys) {
    if (inCommand_) {
        takeInCommand(b, keys);
        return;
    }
    if (sequence_.size() == 1) {
        if (b == '_') {
            sequence_.push_back(static_cast<char>(b));
            inCommand_ = true;
            commandEscape_ = false;
            return;
        }
        if (b == '[' || b == 'O') {
            sequence_.push_back(static_cast<char>(b));
            return;
        }
        // ESC and then a byte that starts no sequence: two keys (the Esc,
        // then the byte as typed).
        keys.push(Key{27, 0x01});
        sequence_.clear();
        take(b, keys);
        return;
    }
    bool csi = sequence_[1] == '[';
    if (csi && sequence_ == "\x1b[[") {
        // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
        if (b >= 'A' && b <= 'E') {
            PushExtended(FunctionKey(b - 'A' + 1), false, keys);
        }
        sequence_.clear();
        return;
    }
    bool parameter =
        csi ? (b >= 0x20 && b <= 0x3F && b != '$') : ((b >= '0' && b <= '9') || b == ';');
    if (parameter) {
        bool answer = csi && sequence_.size() > 2 && sequence_[2] == '?';
        if (sequence_.size() < (answer ? kLongestAnswer : kLongestSequence)) {
            sequence_.push_back(static_cast<char>(b));
        } else {
            swallow();
        }
        return;
    }
    if (csi && b == '[' && sequence_.size() == 2) {
        sequence_.push_back(static_cast<char>(b));
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        finishSequence(b, keys);
    } else if (csi && b == '$') {
        finishSequence(b, keys); // rxvt ends Shift+editing keys with $
    } else {
        // Not part of any sequence (a control byte, another ESC): what was
        // gathered is dropped and the byte counts on its own.
        sequence_.clear();
        overlong_ = false;
        swallowed_ = 0;
        take(b, keys);
    }
}

void TerminalKeyDecoder::finishSequence(unsigned char final, KeyQueue& keys) {
    bool csi = sequence_[1] == '[';
    std::string_view text = std::string_view(sequence_).substr(2);
    bool dropped = overlong_;
    sequence_.clear();
    overlong_ = false;
    swallowed_ = 0;
    if (dropped) {
        return;
    }
    if (csi && finishMouseReport(text, final)) {
        return;
    }
    bool report = !text.empty() && text[0] == '?' && (final == 'c' || final == 'S');
    if (csi && (report || final == 't')) {
        keepAnswer(std::string(text) + static_cast<char>(final));
        if (final == 'c') {
            answersDue_.reset(); // the last answer: none other is on its way
        }
        return;
    }
    if (csi && text.empty() && final == 'M') {
        inLegacyReport_ = true; // three bytes follow
        legacyStart_ = now_;
        legacyReport_.clear();
        return;
    }
    // A leading <, =, > or ? marks a report or a private sequence, not a key.
    if (!text.empty() && text[0] >= '<' && text[0] <= '?') {
        return;
    }
    Parameters p = ParseParameters(text);
    if (!p.valid || p.count > 2) {
        return;
    }
    if (csi) {
        switch (final) {
        case '~':
        case '$':
            PushExtended(NumberedKey(p.first), CtrlHeld(p.second), keys);
            return;
        case '^': // rxvt: Ctrl with an editing key
            PushExtended(NumberedKey(p.first), true, keys);
            return;
        case 'a': // rxvt: Shift with a cursor key, which a PC ignores
        case 'b':
        case 'c':
        case 'd':
            PushExtended(LetterKey(static_cast<unsigned char>(final - 'a' + 'A')), false, keys);
            return;
        default:
            // xterm sends these with no number or a 1 before the modifier;
            // anything else (a cursor report, say) is not a key.
            if (p.first == 1) {
                PushExtended(LetterKey(final), CtrlHeld(p.second), keys);
            }
            return;
        }
    }
    // SS3. Old xterms put the modifier alone: ESC O 5 C.
    int modifier = p.count >= 2 ? p.second : (p.count == 1 ? p.first : 1);
    if (final >= 'a' && final <= 'd') { // rxvt: Ctrl with a cursor key
        PushExtended(LetterKey(static_cast<unsigned char>(final - 'a' + 'A')), true, keys);
        return;
    }
    if (char c = KeypadCharacter(final); c != '\0') {
        keys.push(PlainKey(static_cast<unsigned char>(c)));
        return;
    }
    PushExtended(LetterKey(final), CtrlHeld(modifier), keys);
}

} // namespace platform
