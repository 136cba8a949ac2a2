// A small model of a 24-bit colour terminal, for the tests: it applies
// what the terminal display writes (cursor moves, colours, clear, text and
// the upper half block) or what tmux's capture-pane -e prints (lines of
// coloured text), and says what each cell then shows. Given the size of
// its cells in pixels it draws sixel images and keeps kitty's images; told
// what to answer, it answers the questions a terminal is asked.
#pragma once

#include "pixel_decoders.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_tty {

constexpr std::uint32_t kDefault = 0xFF000000; // the terminal's own colour

struct ModelCell {
    char32_t glyph = U' ';
    std::uint32_t foreground = kDefault;
    std::uint32_t background = kDefault;
    int writes = 0; // how often it was written since the last clear

    // The colours of its top and bottom halves as the eye sees them.
    std::uint32_t top() const { return glyph == U'\u2580' ? foreground : background; }
    std::uint32_t bottom() const { return background; }
};

// What the model answers, as one kind of terminal would. Empty or 0: no
// answer to that question.
struct ModelAnswers {
    bool kitty = false;     // kitty's query: OK
    std::string attributes; // the Primary Device Attributes: "?62;4c"
    int cellWidth = 0;      // CSI 16 t
    int cellHeight = 0;
    bool areaSize = false;     // CSI 14 t, from the cells
    bool graphicsSize = false; // XTSMGRAPHICS: the current size, the window's
    std::string before;        // sent ahead of the first answer (garbage, keys)
    int graphicsMostWidth = 0; // XTSMGRAPHICS "read maximum" (0: as the current)
    int graphicsMostHeight = 0;
};

class TerminalModel {
  public:
    TerminalModel(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

    // Draws sixel images on cells of this size.
    void setCellPixels(int width, int height) {
        cellWidth_ = width;
        cellHeight_ = height;
        canvas_.assign(static_cast<std::size_t>(columns_ * width) * (rows_ * height), kDefault);
    }
    void answerAs(const ModelAnswers& answers) { answers_ = answers; }
    // What the model answered since the last call.
    std::string takeReplies() {
        std::string r;
        r.swap(replies_);
        return r;
    }
    // The pixel at (x, y) of the text area: a sixel image's, or kDefault.
    std::uint32_t pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= columns_ * cellWidth_ || y >= rows_ * cellHeight_) {
            return kDefault;
        }
        return canvas_[static_cast<std::size_t>(y) * (columns_ * cellWidth_) + x];
    }
    int sixelImages() const { return sixelImages_; }
    const testing_tty::SixelImage& lastSixel() const { return lastSixel_; }
    // Kitty's images, and the cell where each was placed.
    const testing_tty::KittyTerminal& kitty() const { return kitty_; }
    std::pair<int, int> kittyPlace() const { return kittyPlace_; }
    int questionsSeen() const { return questions_; }

    // Applies bytes; what the model does not know is skipped.
    void apply(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = escape(bytes, i);
            } else if (b == '\r') {
                column_ = 0;
                ++i;
            } else if (b == '\n') {
                column_ = 0;
                ++row_;
                ++i;
            } else if (b < 0x20) {
                ++i;
            } else {
                char32_t c = b;
                std::size_t length = 1;
                if (b >= 0xF0) {
                    length = 4;
                    c = b & 0x07;
                } else if (b >= 0xE0) {
                    length = 3;
                    c = b & 0x0F;
                } else if (b >= 0xC0) {
                    length = 2;
                    c = b & 0x1F;
                }
                for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
                    c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
                }
                put(c);
                i += length;
            }
        }
    }

    const ModelCell& at(int row, int column) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Characters written outside the screen (a fault of the writer).
    int outside() const { return outside_; }
    int cellsWritten() const {
        int n = 0;
        for (const ModelCell& c : cells_) {
            n += c.writes > 0 ? 1 : 0;
        }
        return n;
    }
    void forgetWrites() {
        for (ModelCell& c : cells_) {
            c.writes = 0;
        }
    }
    // xterm's 256 colours from 16 on: the 6 x 6 x 6 cube, then 24 greys.
    static std::uint32_t Xterm256(int n) {
        static const int levels[6] = {0, 95, 135, 175, 215, 255};
        if (n >= 232 && n <= 255) {
            auto g = static_cast<std::uint32_t>(8 + 10 * (n - 232));
            return g << 16 | g << 8 | g;
        }
        if (n < 16 || n > 255) {
            return kDefault; // the terminal's own colours: not used by the display
        }
        int i = n - 16;
        return static_cast<std::uint32_t>(levels[i / 36] << 16 | levels[i / 6 % 6] << 8 |
                                          levels[i % 6]);
    }

    // The last window title set (OSC 2).
    const std::string& title() const { return title_; }
    // How many colours came as one of xterm's 256 rather than as RGB.
    int indexedColours() const { return indexed_; }
    // The row's characters, non-ASCII as '?'.
    std::string text(int row) const {
        std::string s;
        for (int c = 0; c < columns_; ++c) {
            char32_t g = at(row, c).glyph;
            s += g < 0x80 ? static_cast<char>(g) : '?';
        }
        return s;
    }

  private:
    void put(char32_t c) {
        if (column_ >= columns_) { // deferred wrap, as xterm does
            column_ = 0;
            ++row_;
        }
        if (row_ < 0 || row_ >= rows_ || column_ < 0) {
            ++outside_;
            return;
        }
        ModelCell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
        cell.glyph = c;
        cell.foreground = foreground_;
        cell.background = background_;
        ++cell.writes;
        ++column_;
    }

    // The end of a string begun at `i`: its ST (ESC \\), or the end.
    static std::size_t StringEnd(std::string_view bytes, std::size_t i) {
        std::size_t end = bytes.find("\x1b\\", i);
        return end == std::string_view::npos ? bytes.size() : end;
    }

    void reply(const std::string& text) {
        if (!answers_.before.empty()) {
            replies_ += answers_.before;
            answers_.before.clear();
        }
        replies_ += text;
    }

    // A sixel image drawn from the cursor's cell, as xterm does; the
    // cursor then goes to the row after it.
    void sixel(std::string_view data) {
        lastSixel_ = testing_tty::DecodeSixel(data);
        ++sixelImages_;
        if (cellWidth_ == 0) {
            return;
        }
        int left = column_ * cellWidth_;
        int top = row_ * cellHeight_;
        for (int y = 0; y < lastSixel_.rasterHeight; ++y) {
            for (int x = 0; x < lastSixel_.rasterWidth; ++x) {
                std::uint32_t p = lastSixel_.at(x, y);
                int cx = left + x;
                int cy = top + y;
                if (p == testing_tty::kUnset) {
                    continue;
                }
                if (cx >= columns_ * cellWidth_ || cy >= rows_ * cellHeight_) {
                    ++outside_;
                    continue;
                }
                canvas_[static_cast<std::size_t>(cy) * (columns_ * cellWidth_) + cx] = p;
            }
        }
    }

    std::size_t escape(std::string_view bytes, std::size_t i) {
        if (i + 1 < bytes.size() && bytes[i + 1] == ']') {
            return osc(bytes, i + 2);
        }
        if (i + 1 < bytes.size() && (bytes[i + 1] == 'P' || bytes[i + 1] == '_')) {
            std::size_t end = StringEnd(bytes, i + 2);
            std::string_view body = bytes.substr(i + 2, end - i - 2);
            if (bytes[i + 1] == 'P') {
                sixel(bytes.substr(i, end + 2 - i));
            } else if (body.find("a=q") != std::string_view::npos) {
                ++questions_;
                if (answers_.kitty) {
                    reply("\x1b_Gi=31;OK\x1b\\");
                }
            } else {
                if (body.find("a=T") != std::string_view::npos) {
                    kittyPlace_ = {row_, column_};
                }
                kitty_.command(body);
            }
            return end + 2;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            return i + 2;
        }
        std::size_t j = i + 2;
        std::string parameters;
        while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) {
            parameters += bytes[j++];
        }
        if (j >= bytes.size()) {
            return j;
        }
        char final = bytes[j];
        if (final == 'c' && (parameters.empty() || parameters == "0")) {
            ++questions_;
            if (!answers_.attributes.empty()) {
                reply("\x1b[" + answers_.attributes);
            }
            return j + 1;
        }
        if (final == 'S' && !parameters.empty() && parameters[0] == '?') {
            ++questions_;
            if (answers_.graphicsSize && cellWidth_ > 0) {
                bool most = parameters == "?2;4;0" && answers_.graphicsMostWidth > 0;
                int width = most ? answers_.graphicsMostWidth : columns_ * cellWidth_;
                int height = most ? answers_.graphicsMostHeight : rows_ * cellHeight_;
                reply(parameters == "?1;1;0" ? std::string("\x1b[?1;0;1024S")
                                             : "\x1b[?2;0;" + std::to_string(width) + ';' +
                                                   std::to_string(height) + 'S');
            }
            return j + 1;
        }
        if (final == 't' && (parameters == "14" || parameters == "16")) {
            ++questions_;
            if (parameters == "16" && answers_.cellWidth > 0) {
                reply("\x1b[6;" + std::to_string(answers_.cellHeight) + ';' +
                      std::to_string(answers_.cellWidth) + 't');
            } else if (parameters == "14" && answers_.areaSize && cellWidth_ > 0) {
                reply("\x1b[4;" + std::to_string(rows_ * cellHeight_) + ';' +
                      std::to_string(columns_ * cellWidth_) + 't');
            }
            return j + 1;
        }
        if (!parameters.empty() && parameters[0] == '?') {
            return j + 1; // modes: alternate screen, cursor
        }
        std::vector<int> numbers = split(parameters);
        if (final == 'H') {
            row_ = (numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1;
            column_ = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
        } else if (final == 'J' && numbers.size() == 1 && numbers[0] == 2) {
            for (ModelCell& c : cells_) {
                c = ModelCell{U' ', kDefault, background_, 0};
            }
            std::fill(canvas_.begin(), canvas_.end(), kDefault); // images too, as xterm
        } else if (final == 'm') {
            colours(numbers);
        }
        return j + 1;
    }

    void colours(const std::vector<int>& n) {
        if (n.empty()) {
            foreground_ = background_ = kDefault;
        }
        for (std::size_t k = 0; k < n.size(); ++k) {
            if (n[k] == 0) {
                foreground_ = background_ = kDefault;
            } else if (n[k] == 39) {
                foreground_ = kDefault;
            } else if (n[k] == 49) {
                background_ = kDefault;
            } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                std::uint32_t rgb =
                    static_cast<std::uint32_t>((n[k + 2] << 16) | (n[k + 3] << 8) | n[k + 4]);
                (n[k] == 38 ? foreground_ : background_) = rgb;
                k += 4;
            } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
                (n[k] == 38 ? foreground_ : background_) = Xterm256(n[k + 2]);
                ++indexed_;
                k += 2;
            }
        }
    }

    // An operating system command: ESC ] number ; text, ended by BEL or
    // ESC \. Only the window title (0 or 2) is kept.
    std::size_t osc(std::string_view bytes, std::size_t i) {
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != '\a' &&
               !(bytes[end] == 0x1B && end + 1 < bytes.size() && bytes[end + 1] == '\\')) {
            ++end;
        }
        std::string_view body = bytes.substr(i, end - i);
        if (body.rfind("2;", 0) == 0 || body.rfind("0;", 0) == 0) {
            title_ = std::string(body.substr(2));
        }
        if (end >= bytes.size()) {
            return end;
        }
        return bytes[end] == '\a' ? end + 1 : end + 2;
    }

    static std::vector<int> split(const std::string& s) {
        std::vector<int> numbers;
        if (s.empty()) {
            return numbers;
        }
        int value = 0;
        for (char c : s) {
            if (c == ';') {
                numbers.push_back(value);
                value = 0;
            } else if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
            }
        }
        numbers.push_back(value);
        return numbers;
    }

    int columns_;
    int rows_;
    std::vector<ModelCell> cells_;
    int row_ = 0;
    int column_ = 0;
    int outside_ = 0;
    int indexed_ = 0; // colours given as one of the 256
    std::string title_;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    std::vector<std::uint32_t> canvas_;
    ModelAnswers answers_;
    std::string replies_;
    int questions_ = 0;
    int sixelImages_ = 0;
    testing_tty::SixelImage lastSixel_;
    testing_tty::KittyTerminal kitty_;
    std::pair<int, int> kittyPlace_{-1, -1};
    std::uint32_t foreground_ = kDefault;
    std::uint32_t background_ = kDefault;
};

} // namespace testing_tty
