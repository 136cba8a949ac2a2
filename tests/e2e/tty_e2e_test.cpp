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

class Pane {
  public:
    explicit Pane(const std::string& name)
        : socket_("vistelo-e2e-" + std::to_string(getpid()) + "-" + name),
          dir_(std::filesystem::temp_directory_path() / socket_) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Pane() {
        std::system((tmux() + " kill-server 2>/dev/null").c_str());
        std::filesystem::remove_all(dir_);
    }

    void start(const std::vector<std::string>& arguments, const std::string& stdinFrom = "") {
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        // A crash must reach the program's own handler, as without a sanitizer.
        asan += ":handle_segv=0:handle_sigbus=0:handle_abort=0";
        std::string command = "env VISTELO_DISPLAY=tty ASAN_OPTIONS=" + Quoted(asan);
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

void ExpectPictureAt(const TerminalModel& pane, int offsetX, int offsetY) {
    Found f = FindPicture(pane);
    ASSERT_GE(f.top, 0);
    EXPECT_GE(f.rows, 40); // 120 columns at 4:3: 90 pixel rows, 86 of them picture
    for (int y : {40, 100, 130}) {
        for (int x : {40, 120, 200, 280}) {
            EXPECT_EQ(PaneColourAt(pane, f, x, y), PictureColour(x + offsetX, y + offsetY))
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
