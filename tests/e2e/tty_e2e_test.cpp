// The built program on the terminal display, end to end: started in a
// detached tmux pane of 120 x 50 on a picture of flat colour blocks, keys
// sent with send-keys, the pane read back with capture-pane -e. Every way
// out must leave the terminal's settings as they were (stty -g before and
// after, recorded in the pane by tty_pane.sh).
#include "../terminal_model.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_tty::TerminalModel;

constexpr int kColumns = 120;
constexpr int kRows = 50;
const std::string kPicture = std::string(VISTELO_TEST_DATA) + "/blocks.pcx";

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    pclose(pipe);
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The picture's colours as the screen shows them: the 8-bit palette at the
// end of the file, brought to the DAC's 6 bits and back to 8.
std::uint32_t ShownColour(int index) {
    static const std::string file = ReadFile(kPicture);
    std::size_t at = file.size() - 768 + static_cast<std::size_t>(index) * 3;
    auto expand = [&](std::size_t i) {
        unsigned c = static_cast<unsigned char>(file[i]);
        return ((c >> 2) * 255 + 31) / 63;
    };
    return expand(at) << 16 | expand(at + 1) << 8 | expand(at + 2);
}

// blocks.pcx: 80-pixel blocks, 8 to a row, block (i, j) in colour 1 + 8j + i.
std::uint32_t PictureColour(int x, int y) {
    return ShownColour(1 + (y / 80) * 8 + x / 80);
}

// The same blocks with the palette turned by `kTurn` entries: block (i, j)
// shows colour 1 + 8j + i + kTurn of blocks.pcx.
constexpr int kTurn = 20;
std::uint32_t TurnedColour(int x, int y) {
    return ShownColour((1 + (y / 80) * 8 + x / 80 + kTurn) % 256);
}

// Writes the turned picture as `name` in a fresh folder; returns its path.
std::string TurnedPicture(const std::string& name) {
    std::string file = ReadFile(kPicture);
    std::string turned = file;
    std::size_t palette = file.size() - 768;
    for (std::size_t i = 0; i < 768; ++i) {
        turned[palette + i] = file[palette + (i + 3 * kTurn) % 768];
    }
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vistelo-e2e-" + std::to_string(getpid()) + "-pictures");
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << turned;
    return path.string();
}

class Pane {
  public:
    explicit Pane(const std::string& name)
        : socket_("vistelo-e2e-" + std::to_string(getpid()) + "-" + name),
          dir_(std::filesystem::temp_directory_path() / socket_) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const char* folder : {"home/config", "home/cache", "home/data", "home/state"}) {
            std::filesystem::create_directories(dir_ / folder);
        }
    }
    ~Pane() {
        std::system((tmux() + " kill-server 2>/dev/null").c_str());
        std::filesystem::remove_all(dir_);
    }

    // The pane is a terminal that says it has 24-bit colour, unless told
    // it has not before start().
    void without24BitColour() { colorterm_ = "-u COLORTERM"; }

    void start(const std::vector<std::string>& arguments, const std::string& stdinFrom = "") {
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        // A crash must reach the program's own handler, as without a sanitizer.
        asan += ":handle_segv=0:handle_sigbus=0:handle_abort=0";
        std::string command = "env -u VISTELO_COLORS " + colorterm_ +
                              " VISTELO_DISPLAY=tty ASAN_OPTIONS=" + Quoted(asan);
        if (!stdinFrom.empty()) {
            command += " STDIN_FROM=";
            command += Quoted(stdinFrom);
        }
        command += " sh " + Quoted(std::string(VISTELO_E2E_DIR) + "/tty_pane.sh") + " " +
                   Quoted(dir_.string()) + " " + Quoted(VISTELO_PROGRAM);
        for (const std::string& a : arguments) {
            command += ' ';
            command += Quoted(a);
        }
        // Built with a stream: GCC 12 warns falsely (-Wrestrict) on this
        // chain of string additions.
        std::ostringstream startCommand;
        // The server, and the pane under it, with a home of its own.
        std::string home = (dir_ / "home").string();
        startCommand << "env HOME=" << Quoted(home)
                     << " XDG_CONFIG_HOME=" << Quoted(home + "/config")
                     << " XDG_CACHE_HOME=" << Quoted(home + "/cache")
                     << " XDG_DATA_HOME=" << Quoted(home + "/data")
                     << " XDG_STATE_HOME=" << Quoted(home + "/state") << " ";
        startCommand << tmux() << " -f /dev/null new-session -d -s e2e -x " << kColumns << " -y "
                     << kRows << " " << Quoted(command);
        std::string start = startCommand.str();
        ASSERT_EQ(std::system(start.c_str()), 0) << start;
    }

    TerminalModel capture() {
        TerminalModel model(columns_, rows_);
        model.apply(Output(tmux() + " capture-pane -e -p -N -t e2e"));
        return model;
    }

    // Waits until the bottom line reads `text` at its start, or gives up.
    bool waitForStatus(const std::string& text, std::chrono::seconds limit = 15s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (capture().text(rows_ - 1).rfind(text + " ", 0) == 0) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "status never read \"" << text << "\"; it reads \""
                      << capture().text(rows_ - 1) << "\"";
        return false;
    }

    // Waits until the bottom line ends with `text`, or gives up.
    bool waitForStatusEnd(const std::string& text, std::chrono::seconds limit = 15s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::string line = capture().text(rows_ - 1);
            if (line.size() >= text.size() && line.substr(line.size() - text.size()) == text) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the bottom line never ended with \"" << text << "\"; it reads \""
                      << capture().text(rows_ - 1) << "\"";
        return false;
    }

    // The pane's title, as the program set it with OSC 2.
    std::string title() {
        std::string t = Output(tmux() + " display-message -p -t e2e '#{pane_title}'");
        return t.empty() ? t : t.substr(0, t.size() - 1);
    }

    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        std::system((tmux() + " resize-window -t e2e -x " + std::to_string(columns) + " -y " +
                     std::to_string(rows))
                        .c_str());
    }

    void keys(const std::string& names) {
        std::system((tmux() + " send-keys -t e2e " + names).c_str());
    }

    // Bytes typed into the pane as they are, as a terminal sends its mouse
    // reports (send-keys -H takes them in hexadecimal).
    void typeBytes(const std::string& bytes) {
        std::string hex;
        char two[4];
        for (char c : bytes) {
            std::snprintf(two, sizeof two, " %02x", static_cast<unsigned char>(c));
            hex += two;
        }
        std::system((tmux() + " send-keys -t e2e -H" + hex).c_str());
    }

    // A tmux format of the pane, such as "#{mouse_sgr_flag}".
    std::string format(const std::string& name) {
        std::string t = Output(tmux() + " display-message -p -t e2e " + Quoted(name));
        return t.empty() ? t : t.substr(0, t.size() - 1);
    }

    pid_t pid() { return static_cast<pid_t>(std::stoi(waitForFile("pid"))); }

    // The program's exit status, once the pane's shell has recorded it.
    int status() { return std::stoi(waitForFile("status", 20s)); }
    std::string before() { return ReadFile(dir_ / "before"); }
    std::string after() { return ReadFile(dir_ / "after"); }
    std::string stderrText() { return ReadFile(dir_ / "stderr"); }

  private:
    std::string tmux() const { return "tmux -L " + Quoted(socket_); }

    std::string waitForFile(const std::string& name, std::chrono::seconds limit = 10s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::string text = ReadFile(dir_ / name);
            if (!text.empty()) {
                return text;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << name << " never came";
        return "-1";
    }

    std::string socket_;
    std::filesystem::path dir_;
    std::string colorterm_ = "COLORTERM=truecolor";
    int columns_ = kColumns;
    int rows_ = kRows;
};

// Where the picture is in the pane: the rows that show it.
struct Found {
    int top = -1;
    int rows = 0;
};
Found FindPicture(const TerminalModel& pane) {
    Found f;
    for (int r = 0; r < kRows - 1; ++r) {
        if (pane.at(r, kColumns / 2).background != testing_tty::kDefault) {
            if (f.top < 0) {
                f.top = r;
            }
            ++f.rows;
        }
    }
    return f;
}

// The colour the pane shows at screen pixel (x, y), by the picture's
// place in the pane: 320 pixels over 120 columns, 192 rows over its rows.
std::uint32_t PaneColourAt(const TerminalModel& pane, const Found& f, int x, int y) {
    int column = x * kColumns / 320;
    int half = y * 2 * f.rows / 192;
    const auto& cell = pane.at(f.top + half / 2, column);
    return half % 2 == 0 ? cell.top() : cell.bottom();
}

void ExpectPictureAt(const TerminalModel& pane, int offsetX, int offsetY,
                     std::uint32_t (*colour)(int x, int y) = PictureColour) {
    Found f = FindPicture(pane);
    ASSERT_GE(f.top, 0);
    EXPECT_GE(f.rows, 40); // 120 columns at 4:3: 90 pixel rows, 86 of them picture
    for (int y : {40, 100, 130}) {
        for (int x : {40, 120, 200, 280}) {
            EXPECT_EQ(PaneColourAt(pane, f, x, y), colour(x + offsetX, y + offsetY))
                << "screen pixel " << x << ", " << y;
        }
    }
}

TEST(TerminalEndToEnd, ViewsPansAndLeavesWithEsc) {
    Pane pane("esc");
    pane.start({kPicture});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)")); // after the 3.1 s fade-in
    TerminalModel shown = pane.capture();
    ExpectPictureAt(shown, 0, 0);
    // tmux lists no sixel and knows not kitty's query: the picture is in
    // the cells' colours (half blocks), not an image the pane cannot hold.
    int coloured = 0;
    for (int row = 0; row < kRows - 1; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            coloured += shown.at(row, column).background != testing_tty::kDefault ? 1 : 0;
        }
    }
    EXPECT_GT(coloured, kColumns * 40);
    // The status row as text, light on dark.
    const auto& bracket = shown.at(kRows - 1, 0);
    EXPECT_EQ(bracket.glyph, U'(');
    EXPECT_GT(bracket.foreground & 0xFF, 0x80u);
    EXPECT_LT(bracket.background & 0xFF, 0x40u);

    pane.keys("Right Right");
    ASSERT_TRUE(pane.waitForStatus("(10, 0)"));
    pane.keys("C-Right");
    ASSERT_TRUE(pane.waitForStatus("(60, 0)"));
    pane.keys("Down");
    ASSERT_TRUE(pane.waitForStatus("(60, 5)"));
    ExpectPictureAt(pane.capture(), 60, 5);
    pane.keys("PageDown");
    ASSERT_TRUE(pane.waitForStatus("(60, 55)"));
    pane.keys("C-Left");
    ASSERT_TRUE(pane.waitForStatus("(10, 55)"));
    pane.keys("Home");
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));

    pane.keys("Escape");
    EXPECT_EQ(pane.status(), 0); // after the 3.2 s fade-out
    EXPECT_EQ(pane.after(), pane.before());
    EXPECT_EQ(pane.stderrText(), "");
}

// xterm's mouse reports in SGR form typed into the pane: a drag with the
// left button pans, the wheel enlarges; mouse reporting is on only while
// the picture is shown.
TEST(TerminalEndToEnd, ADragPansAndMouseReportingEndsWithTheViewer) {
    Pane pane("mouse");
    pane.start({kPicture});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    EXPECT_EQ(pane.format("#{mouse_button_flag}#{mouse_sgr_flag}"), "11");
    // 120 columns over 320 pixels, 43 cell rows from row 4 over 192 (the
    // middle of a cell taken): from cell (61, 24), screen (161, 91), to
    // cell (31, 14), screen (81, 46).
    pane.typeBytes("\x1b[<0;61;24M\x1b[<32;46;19M\x1b[<32;31;14M\x1b[<0;31;14m");
    ASSERT_TRUE(pane.waitForStatus("(80, 45)"));
    ExpectPictureAt(pane.capture(), 80, 45);
    // And back the other way, part of the distance: to screen (121, 69).
    pane.typeBytes("\x1b[<0;31;14M\x1b[<32;46;19M\x1b[<0;46;19m");
    ASSERT_TRUE(pane.waitForStatus("(40, 22)"));
    // A click alone moves nothing; the wheel away enlarges about the
    // pointer at screen (1, 2), toward the user shrinks back.
    pane.typeBytes("\x1b[<0;10;10M\x1b[<0;10;10m\x1b[<64;1;4M");
    ASSERT_TRUE(pane.waitForStatus("(41, 23)"));
    pane.typeBytes("\x1b[<65;1;4M");
    ASSERT_TRUE(pane.waitForStatus("(40, 22)"));
    pane.keys("Escape");
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.after(), pane.before());
    EXPECT_EQ(pane.format("#{mouse_button_flag}#{mouse_sgr_flag}"), "00");
    EXPECT_EQ(pane.stderrText(), "");
}

// Resized while it waits for a key: drawn anew to fit.
TEST(TerminalEndToEnd, RedrawsWhenThePaneIsResized) {
    Pane pane("resize");
    pane.start({kPicture});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    pane.resize(60, 40); // narrower: 60 columns of picture, 22 rows
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    TerminalModel small = pane.capture();
    int pictureRows = 0;
    for (int r = 0; r < 39; ++r) {
        pictureRows += small.at(r, 30).background != testing_tty::kDefault ? 1 : 0;
    }
    EXPECT_EQ(pictureRows, 22);
    EXPECT_EQ(small.at(19, 7).top(), PictureColour(40, 100)); // 60 columns span 320 pixels
    EXPECT_EQ(small.at(19, 52).top(), PictureColour(280, 100));
    pane.keys("Escape");
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.after(), pane.before());
}

// Ctrl+C and the signals that end a program: the viewer leaves by its Esc
// path, with its fade-out and exit code 0.
TEST(TerminalEndToEnd, CtrlCEndsTheViewerByItsEscPath) {
    Pane pane("sigint");
    pane.start({kPicture});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    pane.keys("C-c");
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.after(), pane.before());
}

void EndBySignal(const char* name, int signal, int expectedStatus) {
    Pane pane(name);
    pane.start({kPicture});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    ASSERT_EQ(kill(pane.pid(), signal), 0);
    EXPECT_EQ(pane.status(), expectedStatus);
    EXPECT_EQ(pane.after(), pane.before());
}

TEST(TerminalEndToEnd, SigtermEndsTheViewerByItsEscPath) {
    EndBySignal("sigterm", SIGTERM, 0);
}
TEST(TerminalEndToEnd, SighupEndsTheViewerByItsEscPath) {
    EndBySignal("sighup", SIGHUP, 0);
}

// A crash still ends the program as the signal says, terminal given back.
TEST(TerminalEndToEnd, ACrashGivesTheTerminalBack) {
    EndBySignal("sigsegv", SIGSEGV, 128 + SIGSEGV);
}
TEST(TerminalEndToEnd, AnAbortGivesTheTerminalBack) {
    EndBySignal("sigabrt", SIGABRT, 128 + SIGABRT);
}

// Two pictures: Space shows the next at once from its top left corner, the
// title (OSC 2) and the end of the bottom line name it and its place.
TEST(TerminalEndToEnd, SpaceSwitchesToTheNextPictureAndItsTitle) {
    std::string turned = TurnedPicture("turned.pcx");
    Pane pane("switch");
    pane.start({kPicture, turned});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    ASSERT_TRUE(pane.waitForStatusEnd("blocks.pcx (1/2)"));
    ExpectPictureAt(pane.capture(), 0, 0);
    EXPECT_EQ(pane.title(), "blocks.pcx (1/2)");
    pane.keys("Right");
    ASSERT_TRUE(pane.waitForStatus("(5, 0)"));

    pane.keys("Space");
    ASSERT_TRUE(pane.waitForStatusEnd("turned.pcx (2/2)"));
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    ExpectPictureAt(pane.capture(), 0, 0, TurnedColour);
    EXPECT_EQ(pane.title(), "turned.pcx (2/2)");

    pane.keys("BSpace"); // round to the first again
    ASSERT_TRUE(pane.waitForStatusEnd("blocks.pcx (1/2)"));
    ExpectPictureAt(pane.capture(), 0, 0);

    pane.keys("Escape");
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.after(), pane.before());
    EXPECT_EQ(pane.stderrText(), "");
    std::filesystem::remove_all(std::filesystem::path(turned).parent_path());
}

// xterm's 256 colours, nearest by distance, as the model reads them back.
std::uint32_t Nearest256(std::uint32_t rgb) {
    std::uint32_t best = 0;
    long bestDistance = -1;
    for (int i = 16; i < 256; ++i) {
        std::uint32_t c = TerminalModel::Xterm256(i);
        long d = 0;
        for (int shift : {16, 8, 0}) {
            long diff =
                static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((c >> shift) & 0xFF);
            d += diff * diff;
        }
        if (bestDistance < 0 || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// A pane whose terminal does not say it has 24-bit colour: the picture in
// xterm's 256 colours, and a switch there too.
TEST(TerminalEndToEnd, Without24BitColourThe256ColoursOfXterm) {
    std::string turned = TurnedPicture("turned.pcx");
    Pane pane("colours256");
    pane.without24BitColour();
    pane.start({kPicture, turned});
    ASSERT_TRUE(pane.waitForStatus("(0, 0)"));
    TerminalModel shown = pane.capture();
    EXPECT_GT(shown.indexedColours(), 0);
    ExpectPictureAt(shown, 0, 0, [](int x, int y) { return Nearest256(PictureColour(x, y)); });
    pane.keys("Space");
    ASSERT_TRUE(pane.waitForStatusEnd("turned.pcx (2/2)"));
    ExpectPictureAt(pane.capture(), 0, 0,
                    [](int x, int y) { return Nearest256(TurnedColour(x, y)); });
    pane.keys("Escape");
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.after(), pane.before());
    std::filesystem::remove_all(std::filesystem::path(turned).parent_path());
}

TEST(TerminalEndToEnd, AFailedLoadLeavesTheTerminalAlone) {
    Pane pane("badfile");
    pane.start({"/nonexistent/picture.pcx"});
    EXPECT_EQ(pane.status(), 1);
    EXPECT_EQ(pane.after(), pane.before());
    EXPECT_EQ(pane.capture().text(0).rfind("Erro na leitura do arquivo.", 0), 0u);
}

TEST(TerminalEndToEnd, WithoutATerminalItSaysSoInOneLine) {
    Pane pane("notty");
    pane.start({kPicture}, "/dev/null");
    EXPECT_EQ(pane.status(), 1);
    EXPECT_EQ(pane.after(), pane.before());
    std::string error = pane.stderrText();
    EXPECT_EQ(error.rfind("vistelo: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

} // namespace
