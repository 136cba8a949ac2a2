/*
 * Turns the terminal's answers, handed over one at a time, into fields of a TerminalAbilities and
 * picks a way of drawing from them. An answer is sorted by its first and last characters, its
 * numbers are split out, and a field is written only when their count, status and sizes fit. The
 * record fills up over several calls, so the choice of graphics means something only after the
 * answers have been noted.
 */
#include "terminal/tty_query.h"

#include <charconv>
#include <vector>

namespace platform {
namespace {

// The numbers of "1;2;3" (an empty field is 0); empty when not all numbers.
std::vector<int> Numbers(std::string_view text) {
    std::vector<int> numbers;
    std::size_t start = 0;
    // Comparing with <= lets an empty last field count: "4;" gives {4, 0} and an empty text gives
    // {0}. After the last field start is size + 1, which ends the loop. Fields past the 64th are
    // dropped.
    while (start <= text.size() && numbers.size() < 64) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        int value = 0;
        std::string_view field = text.substr(start, end - start);
        if (!field.empty()) {
            auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
            // from_chars stops quietly at the first character that is no digit, so "12x" is caught
            // only by ptr falling short of the end. A number too large for int comes back in ec.
            if (ec != std::errc() || ptr != field.data() + field.size() || value < 0) {
                return {};
            }
        }
        numbers.push_back(value);
        start = end + 1;
    }
    return numbers;
}

// Sizes beyond any screen are not believed.
bool Plausible(int a, int b) {
    return a > 0 && b > 0 && a <= 100000 && b <= 100000;
}

} // namespace

void NoteAnswer(std::string_view answer, TerminalAbilities& a) {
    if (answer.empty()) {
        return;
    }
    char final = answer.back();
    if (answer[0] == 'G') {
        // "Gi=31;OK", or "Gi=31;ENOTSUPPORTED:..." from a terminal that
        // knows the protocol but not this use of it.
        std::size_t semicolon = answer.find(';');
        if (semicolon != std::string_view::npos && answer.substr(1, semicolon - 1) == "i=31" &&
            answer.substr(semicolon + 1) == "OK") {
            a.kitty = true;
        }
        return;
    }
    if (answer[0] == '?' && final == 'c') {
        std::vector<int> n = Numbers(answer.substr(1, answer.size() - 2));
        a.attributes = true;
        // The first number is the terminal's class, not an attribute, so a 4 there must not count:
        // "?62;4c" gives {62, 4} and only the second is looked at.
        for (std::size_t i = 1; i < n.size(); ++i) {
            a.sixel = a.sixel || n[i] == 4;
        }
        return;
    }
    if (answer[0] == '?' && final == 'S') {
        // ?item;status;values: item 1 the registers, 2 the geometry; status 0 is success.
        std::vector<int> n = Numbers(answer.substr(1, answer.size() - 2));
        if (n.size() >= 3 && n[1] == 0 && n[0] == 1) {
            a.colourRegisters = n[2];
        } else if (n.size() >= 4 && n[1] == 0 && n[0] == 2 && Plausible(n[2], n[3])) {
            a.sixelWidth = n[2];
            a.sixelHeight = n[3];
        }
        return;
    }
    if (final == 't') {
        // 4;height;width for the text area, 6;height;width for a cell.
        std::vector<int> n = Numbers(answer.substr(0, answer.size() - 1));
        // Height comes before width: "6;20;10t" gives a cell 20 high and 10 wide.
        if (n.size() == 3 && Plausible(n[1], n[2])) {
            if (n[0] == 4) {
                a.areaHeight = n[1];
                a.areaWidth = n[2];
            } else if (n[0] == 6) {
                a.cellHeight = n[1];
                a.cellWidth = n[2];
            }
        }
    }
}

TerminalGraphics ChooseGraphics(const TerminalAbilities& a) {
    if (a.kitty) {
        return TerminalGraphics::Kitty;
    }
    return a.sixel ? TerminalGraphics::Sixel : TerminalGraphics::Blocks;
}

std::optional<TerminalGraphics> GraphicsNamed(std::string_view name) {
    if (name == "kitty") {
        return TerminalGraphics::Kitty;
    }
    if (name == "sixel") {
        return TerminalGraphics::Sixel;
    }
    if (name == "blocks") {
        return TerminalGraphics::Blocks;
    }
    return std::nullopt;
}

} // namespace platform
