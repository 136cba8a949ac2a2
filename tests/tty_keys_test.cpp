// Bytes a terminal sends for key presses, and the PC keys they become.
#include "terminal/tty_keys.h"

#include "terminal/tty_query.h"
#include "terminal_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// The expected keys compare both fields, so Esc must arrive as character 27 together with scan
// code 0x01, not as the character alone.
constexpr Key kEsc{27, 0x01};
// The cast keeps bytes above 0x7F positive where char is signed: '\xe7' becomes 231. The scan code
// is 0, so a decoder that filled one in for a letter would fail the tables.
constexpr Key Char(char c) {
    return Key{static_cast<byte>(c), 0};
}
// Keys without a character carry 0 there and are told apart by scan code alone.
constexpr Key Scan(byte scan) {
    return Key{0, scan};
}

// Popping empties the queue, so a second Drain in the same test returns just the keys decoded
// since the first.
std::vector<Key> Drain(KeyQueue& keys) {
    std::vector<Key> out;
    while (!keys.empty()) {
        out.push_back(keys.pop());
    }
    return out;
}

// Comparing text makes a failed check print readable keys: Key{13, 0x1C} becomes "{13,1C} ". Order
// and both fields count, and no keys at all give an empty string.
std::string Show(const std::vector<Key>& keys) {
    std::string s;
    char buffer[16];
    for (Key k : keys) {
        std::snprintf(buffer, sizeof buffer, "{%d,%02X} ", k.character, k.scanCode);
        s += buffer;
    }
    return s;
}

// All bytes at once, then long enough for a trailing ESC to count as Esc.
std::vector<Key> Decode(const std::string& bytes) {
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    // The tests supply the time themselves, so any starting point will do and nothing has to
    // sleep.
    TimePoint t{};
    decoder.feed(bytes, t, keys);
    decoder.expire(t + 1s, keys);
    return Drain(keys);
}

// The bytes come from string literals, which end at the first NUL; a case with a zero byte inside
// would need an explicit length.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
};

const std::vector<Case>& Cases() {
    // Built on the first call and shared by both table tests. In the xterm sequences the modifier
    // parameter is 1 plus Shift 1, Alt 2, Ctrl 4: 6 is 1 + 4 + 1, Ctrl with Shift, while 2 and 3
    // hold no Ctrl and give the plain key. The broken UTF-8 literal is written in pieces because a
    // hex escape takes in every hex digit after it, and "\xc3a" would be a single escape.
    static const std::vector<Case> cases = {
        {"printable characters as typed",
         "a+-Z 9~",
         {Char('a'), Char('+'), Char('-'), Char('Z'), Char(' '), Char('9'), Char('~')}},
        {"Enter, Tab, both Backspaces",
         "\r\t\x7f\x08",
         {Key{13, 0x1C}, Key{9, 0x0F}, Key{8, 0x0E}, Key{8, 0x0E}}},
        {"Ctrl+letter", "\x01\x1a", {Char('\x01'), Char('\x1a')}},
        {"cursor keys, xterm",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {Scan(0x48), Scan(0x50), Scan(0x4D), Scan(0x4B)}},
        {"cursor keys, application mode",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {Scan(0x48), Scan(0x50), Scan(0x4D), Scan(0x4B)}},
        {"Home and End, xterm",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {Scan(0x47), Scan(0x4F), Scan(0x47), Scan(0x4F)}},
        {"editing keys, VT220 (tmux, Linux console)",
         "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {Scan(0x47), Scan(0x52), Scan(0x53), Scan(0x4F), Scan(0x49), Scan(0x51)}},
        {"Home and End, rxvt", "\x1b[7~\x1b[8~", {Scan(0x47), Scan(0x4F)}},
        {"Ctrl+Left and Ctrl+Right, xterm and tmux",
         "\x1b[1;5D\x1b[1;5C",
         {Scan(0x73), Scan(0x74)}},
        {"Ctrl+Right with Shift too", "\x1b[1;6C", {Scan(0x74)}},
        {"Ctrl+Left, old xterm", "\x1bO5D", {Scan(0x73)}},
        {"Ctrl+Left and Ctrl+Right, rxvt", "\x1bOd\x1bOc", {Scan(0x73), Scan(0x74)}},
        {"Shift+Right and Alt+Right count as Right",
         "\x1b[1;2C\x1b[1;3C\x1b[c",
         {Scan(0x4D), Scan(0x4D), Scan(0x4D)}},
        {"Ctrl with Home, End, PageUp, PageDown",
         "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~\x1b[5^",
         {Scan(0x77), Scan(0x75), Scan(0x84), Scan(0x76), Scan(0x84)}},
        {"F1 to F4 (SS3), F5, F10, F12",
         "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~",
         {Scan(0x3B), Scan(0x3E), Scan(0x3F), Scan(0x44), Scan(0x86)}},
        {"F1 and F5, Linux console", "\x1b[[A\x1b[[E", {Scan(0x3B), Scan(0x3F)}},
        {"keypad in application mode",
         "\x1bOk\x1bOm\x1bOM\x1bOq",
         {Char('+'), Char('-'), Key{13, 0x1C}, Char('1')}},
        {"Shift+Tab", "\x1b[Z", {Scan(0x0F)}},
        {"a lone Esc", "\x1b", {kEsc}},
        {"Esc twice", "\x1b\x1b", {kEsc, kEsc}},
        {"Esc, then a key that starts no sequence", "\x1bq", {kEsc, Char('q')}},
        {"Esc and then a sequence", "\x1b\x1b[C", {kEsc, Scan(0x4D)}},
        {"unknown sequences say nothing",
         "\x1b[99~\x1b[1;5X\x1b[?1;2c\x1b[<0;3;4M\x1b[12;40R\x1bOz",
         {}},
        {"a sequence with too many parameters", "\x1b[1;2;3C", {}},
        {"an overlong sequence is dropped whole",
         "\x1b[" + std::string(200, '1') + "Ca",
         {Char('a')}},
        {"a control byte breaks a sequence", "\x1b[1\ra", {Key{13, 0x1C}, Char('a')}},
        {"UTF-8 Latin-1 characters as their byte",
         "\xc3\xa7\xc3\xa3",
         {Char('\xe7'), Char('\xe3')}},
        {"other UTF-8 characters are dropped", "\xe2\x82\xac\xf0\x9f\x98\x80x", {Char('x')}},
        {"broken UTF-8 does not eat the next key",
         "\xc3"
         "a\xa9"
         "b",
         {Char('a'), Char('b')}},
    };
    return cases;
}

TEST(TerminalKeys, SequencesBecomePcKeys) {
    for (const Case& c : Cases()) {
        EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << c.what;
    }
}

// However the bytes are split over reads, each close to the last, the
// keys are the same.
TEST(TerminalKeys, SequencesSplitOverReadsGiveTheSameKeys) {
    for (const Case& c : Cases()) {
        // Both parts hold at least one byte, so cases of a single byte are not cut at all. Each
        // cut gets a new decoder, and no state leaks from one split to the next.
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            TerminalKeyDecoder decoder;
            KeyQueue keys;
            TimePoint t{};
            decoder.feed(std::string_view(c.bytes).substr(0, cut), t, keys);
            // 20 ms is inside the 50 ms timeout, so this call must leave a half-read sequence
            // alone. If it gave up early, a cut after ESC would yield Esc and then typed
            // characters.
            decoder.expire(t + 20ms, keys);
            decoder.feed(std::string_view(c.bytes).substr(cut), t + 30ms, keys);
            decoder.expire(t + 1s, keys);
            EXPECT_EQ(Show(Drain(keys)), Show(c.keys)) << c.what << ", cut after " << cut;
        }
    }
}

// The terminal's answers to the display's questions among typed keys:
// taken apart whole, however they are split over reads, and never keys.
TEST(TerminalKeys, AnswersAreTakenApartFromTheKeys) {
    const std::string bytes = "a\x1b_Gi=31;OK\x1b\\b\x1b[6;20;10t\x1b[?2;0;800;480S"
                              "\x1b[?63;1;2;4;6;9;15;16;22;28c\x1b[Cc";
    const std::vector<std::string> answers = {"Gi=31;OK", "6;20;10t", "?2;0;800;480S",
                                              "?63;1;2;4;6;9;15;16;22;28c"};
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        TerminalKeyDecoder decoder;
        KeyQueue keys;
        TimePoint t{};
        decoder.feed(std::string_view(bytes).substr(0, cut), t, keys);
        decoder.expire(t + 20ms, keys);
        decoder.feed(std::string_view(bytes).substr(cut), t + 30ms, keys);
        decoder.expire(t + 1s, keys);
        EXPECT_EQ(Show(Drain(keys)), Show({Char('a'), Char('b'), Scan(0x4D), Char('c')}))
            << "cut after " << cut;
        EXPECT_EQ(decoder.takeAnswers(), answers) << "cut after " << cut;
        EXPECT_TRUE(decoder.takeAnswers().empty());
    }
    // One cut short is dropped once it has waited; what follows is typed.
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    TimePoint t{};
    decoder.feed("\x1b_Gi=31;O", t, keys);
    decoder.expire(t + 100ms, keys);
    EXPECT_TRUE(decoder.deadline().has_value()) << "an answer waits longer than a key";
    decoder.expire(t + TerminalKeyDecoder::kAnswerTimeout, keys);
    decoder.feed("x", t + 150ms, keys);
    EXPECT_EQ(Show(Drain(keys)), Show({Char('x')}));
    EXPECT_TRUE(decoder.takeAnswers().empty());
    // One too long is dropped whole, and so is what it swallowed.
    decoder.feed("\x1b_G" + std::string(500, 'A') + "\x1b\\y", t + 200ms, keys);
    EXPECT_EQ(Show(Drain(keys)), Show({Char('y')}));
    EXPECT_TRUE(decoder.takeAnswers().empty());
}

TEST(TerminalKeys, ALoneEscIsEscOnceNothingFollowsForAWhile) {
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    TimePoint t{};
    decoder.feed("\x1b", t, keys);
    ASSERT_TRUE(decoder.deadline().has_value());
    EXPECT_EQ(*decoder.deadline(), t + TerminalKeyDecoder::kEscapeTimeout);
    decoder.expire(t + 49ms, keys);
    EXPECT_TRUE(keys.empty());
    decoder.expire(t + 50ms, keys);
    EXPECT_EQ(Show(Drain(keys)), Show({kEsc}));
    EXPECT_FALSE(decoder.deadline().has_value());

    // Esc, and a "[C" typed after nothing followed it for a while, are
    // three keys.
    decoder.feed("\x1b", t, keys);
    decoder.expire(t + 60ms, keys);
    decoder.feed("[C", t + 200ms, keys);
    EXPECT_EQ(Show(Drain(keys)), Show({kEsc, Char('['), Char('C')}));
}

TEST(TerminalKeys, ASequenceCutShortByASlowLinkIsNotEsc) {
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    TimePoint t{};
    decoder.feed("\x1b[1;", t, keys);
    decoder.expire(t + 100ms, keys);
    // Unlike a lone ESC, one already followed by "[1;" is known to start a sequence, so it is
    // dropped rather than turned into Esc.
    EXPECT_TRUE(keys.empty());
    decoder.feed("5C", t + 150ms, keys); // what is left is typed text
    EXPECT_EQ(Show(Drain(keys)), Show({Char('5'), Char('C')}));
}

// The line to the terminal and a reader as the display reads it: bytes
// arrive at their times; at each of the reader's turns it reads all that
// has arrived in one go, then looks again, finds nothing and lets the
// decoder end what waited too long. A stalled reader (a slow frame, a
// loaded machine, a stopped process) has no turns for a while.
struct Arrival {
    Duration at;
    std::string bytes;
};

struct LineResult {
    std::vector<Key> keys;
    std::vector<std::string> answers;
};

struct Stall {
    Duration from;
    Duration until;
};

LineResult ReadTheLine(const std::vector<Arrival>& line, bool answersDue, Stall stall = {}) {
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    LineResult result;
    const TimePoint start{};
    if (answersDue) {
        decoder.awaitAnswers(start + 2s);
    }
    std::size_t next = 0;
    for (Duration now = Duration::zero(); now <= 3s; now += 5ms) {
        if (now >= stall.from && now < stall.until) {
            continue;
        }
        std::string read;
        for (; next < line.size() && line[next].at <= now; ++next) {
            read += line[next].bytes;
        }
        if (!read.empty()) {
            decoder.feed(read, start + now, keys);
        }
        decoder.expire(start + now, keys);
        for (Key k : Drain(keys)) {
            result.keys.push_back(k);
        }
        for (std::string& a : decoder.takeAnswers()) {
            result.answers.push_back(std::move(a));
        }
    }
    EXPECT_FALSE(decoder.deadline().has_value()) << "something was left waiting";
    return result;
}

// The answers of terminals of each kind to the display's questions, as the
// tests' terminal model gives them.
std::vector<std::string> AnswersOfTerminals() {
    testing_tty::ModelAnswers kitty;
    kitty.kitty = true;
    kitty.attributes = "?62;c";
    kitty.cellWidth = 9;
    kitty.cellHeight = 18;
    kitty.areaSize = true;
    testing_tty::ModelAnswers vt340;
    vt340.attributes = "?63;1;2;4;6;9;15;16;22;28c";
    vt340.cellWidth = 10;
    vt340.cellHeight = 20;
    vt340.graphicsSize = true;
    std::vector<std::string> replies;
    for (const testing_tty::ModelAnswers& answers : {kitty, vt340}) {
        testing_tty::TerminalModel model(80, 24);
        model.setCellPixels(answers.cellWidth, answers.cellHeight);
        model.answerAs(answers);
        model.apply(kTerminalQuestions);
        replies.push_back(model.takeReplies());
    }
    return replies;
}

// The terminal's answers, split anywhere with the rest 0, 40 or 80 ms
// late, are taken whole and none of their bytes is a key.
TEST(TerminalKeys, AnswersSplitAnywhereAndLateAreNeverKeys) {
    for (const std::string& replies : AnswersOfTerminals()) {
        LineResult whole = ReadTheLine({{0ms, replies}}, true);
        ASSERT_FALSE(whole.answers.empty());
        EXPECT_TRUE(whole.keys.empty());
        for (Duration gap : {0ms, 40ms, 80ms}) {
            for (std::size_t cut = 1; cut < replies.size(); ++cut) {
                LineResult split = ReadTheLine(
                    {{10ms, replies.substr(0, cut)}, {10ms + gap, replies.substr(cut)}}, true);
                EXPECT_EQ(Show(split.keys), "") << "cut after " << cut << ", " << gap.count();
                EXPECT_EQ(split.answers, whole.answers)
                    << "cut after " << cut << ", " << gap.count();
            }
        }
    }
}

// A key split anywhere: its rest 0 or 40 ms after its first byte gives
// the key; 80 ms after it, not the key (a lone ESC is then Esc). A reader
// that could not run for 100 ms reads the whole key late: still the key.
TEST(TerminalKeys, AKeySplitAnywhereIsTheKeyWithinItsTimeFromItsFirstByte) {
    const Case keys[] = {
        {"Up", "\x1b[A", {Scan(0x48)}},
        {"Ctrl+Right", "\x1b[1;5C", {Scan(0x74)}},
        {"PageDown", "\x1b[6~", {Scan(0x51)}},
        {"F1, SS3", "\x1bOP", {Scan(0x3B)}},
    };
    for (const Case& c : keys) {
        for (Duration gap : {0ms, 40ms, 80ms}) {
            for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
                std::vector<Arrival> line = {{10ms, c.bytes.substr(0, cut)},
                                             {10ms + gap, c.bytes.substr(cut)}};
                std::string got = Show(ReadTheLine(line, false).keys);
                if (gap < TerminalKeyDecoder::kEscapeTimeout) {
                    EXPECT_EQ(got, Show(c.keys)) << c.what << ", cut after " << cut;
                } else {
                    EXPECT_EQ(got.find(Show(c.keys)), std::string::npos)
                        << c.what << ", cut after " << cut;
                    if (cut == 1) {
                        EXPECT_EQ(got.rfind(Show({kEsc}), 0), 0u) << c.what;
                    }
                }
                // The reader stalled from before the first byte until well
                // after the last.
                EXPECT_EQ(Show(ReadTheLine(line, false, {0ms, 150ms}).keys), Show(c.keys))
                    << c.what << ", stalled, cut after " << cut << ", " << gap.count();
                // Stalled from just after reading the first part.
                EXPECT_EQ(
                    Show(ReadTheLine({{10ms, c.bytes.substr(0, cut)}, {12ms, c.bytes.substr(cut)}},
                                     false, {11ms, 111ms})
                             .keys),
                    Show(c.keys))
                    << c.what << ", stalled after the first part, cut after " << cut;
            }
        }
    }
}

// An answer that never ends, or one that floods, swallows keys only for a
// while: what is typed after that is typed again.
TEST(TerminalKeys, AnAnswerThatNeverEndsSwallowsNoKeysPastItsBound) {
    LineResult unended = ReadTheLine(
        {{0ms, "\x1b_Gi=31;O"}, {TerminalKeyDecoder::kAnswerTimeout + 50ms, "ab"}}, false);
    EXPECT_EQ(Show(unended.keys), Show({Char('a'), Char('b')}));
    EXPECT_TRUE(unended.answers.empty());
    LineResult flood = ReadTheLine({{0ms, "\x1b_G" + std::string(5000, 'A')}, {10ms, "xy"}}, false);
    std::vector<Key> last(flood.keys.end() - std::min<std::size_t>(flood.keys.size(), 2),
                          flood.keys.end());
    EXPECT_EQ(Show(last), Show({Char('x'), Char('y')}));
    EXPECT_TRUE(flood.answers.empty());
    // While answers are due, an ESC waits as an answer's first byte would;
    // once the last answer is in, a key's wait holds again.
    const std::vector<Arrival> late = {{0ms, "\x1b[?62;c"}, {10ms, "\x1b"}, {90ms, "[A"}};
    EXPECT_EQ(Show(ReadTheLine(late, true).keys), Show({kEsc, Char('['), Char('A')}));
    EXPECT_EQ(Show(ReadTheLine({late[1], late[2]}, true).keys), Show({Scan(0x48)}));
}

TEST(TerminalKeys, AFullBufferDropsWhatComesAfter) {
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    decoder.feed(std::string(10, 'a') + std::string(10, 'b') + "\x1b[C", TimePoint{}, keys);
    // Checked before Drain, which empties the queue.
    EXPECT_EQ(keys.size(), KeyQueue::kCapacity);
    std::vector<Key> got = Drain(keys);
    // The last key kept is a b, so the oldest keys stay and the newest are lost. This holds for a
    // capacity of 11 to 20; with 21 the cursor key would fit and be last.
    EXPECT_EQ(Show({got.back()}), Show({Char('b')}));
}

// Mouse reports come out apart from the keys around them, and none of their
// bytes is typed.
TEST(TerminalKeys, MouseReportsAreNotKeys) {
    // A report reads code, column, row, release. The last is true just for SGR reports ending in a
    // small m; an older release arrives as code 3 with false. There '#', 0x30, 0x40 are 35, 48,
    // 64, less 32 each: 3, 16, 32.
    struct MouseCase {
        const char* what;
        std::string bytes;
        std::vector<TerminalMouseReport> reports;
        std::vector<Key> keys;
    };
    const MouseCase cases[] = {
        {"SGR press, drag, release",
         "\x1b[<0;10;5M\x1b[<32;12;6M\x1b[<0;12;6m",
         {{0, 10, 5, false}, {32, 12, 6, false}, {0, 12, 6, true}},
         {}},
        {"SGR wheel between keys",
         "+\x1b[<64;1;1M-\x1b[<65;300;200M",
         {{64, 1, 1, false}, {65, 300, 200, false}},
         {Char('+'), Char('-')}},
        {"older reports: three bytes of 32 + code, column, row",
         "\x1b[M !!a\x1b[M#\x30\x40",
         {{0, 1, 1, false}, {3, 16, 32, false}},
         {Char('a')}},
        {"malformed SGR reports are dropped",
         "\x1b[<1;2M\x1b[<1;2;3;4M\x1b[<;1;1Mx",
         {},
         {Char('x')}},
        {"a report split over two reads", "\x1b[<2;4", {{2, 4, 7, false}}, {}},
    };
    for (const MouseCase& c : cases) {
        TerminalKeyDecoder decoder;
        KeyQueue keys;
        TimePoint t{};
        decoder.feed(c.bytes, t, keys);
        // The case is picked by its text, so renaming it in the table means renaming it here.
        // Without the second read its report would stay unfinished.
        if (std::string(c.what) == "a report split over two reads") {
            decoder.feed(";7M", t + 1ms, keys);
        }
        decoder.expire(t + 1s, keys);
        EXPECT_EQ(decoder.takeMouseReports(), c.reports) << c.what;
        EXPECT_EQ(Show(Drain(keys)), Show(c.keys)) << c.what;
        EXPECT_TRUE(decoder.takeMouseReports().empty()) << c.what;
    }
}

TEST(TerminalKeys, AnOlderReportCutShortLetsTheRestBeTyped) {
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    TimePoint t{};
    decoder.feed("\x1b[M ", t, keys);
    decoder.expire(t + 60ms, keys);
    decoder.feed("ab", t + 200ms, keys);
    EXPECT_EQ(Show(Drain(keys)), Show({Char('a'), Char('b')}));
    EXPECT_TRUE(decoder.takeMouseReports().empty());
}

TEST(TerminalKeys, AnyBytesDecodeWithoutFault) {
    // A fixed pseudo-random stream rich in ESC, [ and digits: the decoder
    // must keep going and end with nothing pending.
    unsigned state = 12345;
    std::string bytes;
    // ESC stands here twice to be drawn twice as often as the other entries.
    const char alphabet[] = "\x1b\x1b[O;0123456789~^$ABCDHFPZacd\r\x7f\xc3\xa9\xe2<Mm";
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition, so each run sees the same bytes.
        state = state * 1103515245 + 12345;
        // About one byte in seven is arbitrary, the rest come from the alphabet. The - 1 leaves
        // out the literal's closing NUL.
        bytes += (state >> 16) % 7 == 0 ? static_cast<char>(state >> 8)
                                        : alphabet[(state >> 16) % (sizeof alphabet - 1)];
    }
    TerminalKeyDecoder decoder;
    KeyQueue keys;
    TimePoint t{};
    // Reads of 7 bytes, 1 ms apart, cut sequences at shifting places without timing them out.
    // 20000 is 2857 x 7 + 1, so the last read is a single byte.
    for (std::size_t i = 0; i < bytes.size(); i += 7) {
        decoder.feed(std::string_view(bytes).substr(i, 7), t, keys);
        t += 1ms;
        // Emptied after each read so that a full queue does not hide what the decoder goes on
        // producing.
        Drain(keys);
    }
    decoder.expire(t + 1s, keys);
    EXPECT_FALSE(decoder.deadline().has_value());
}

} // namespace
} // namespace platform
