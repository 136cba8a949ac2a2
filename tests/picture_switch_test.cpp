// Several pictures in one run, from key scripts on the emulated PC: the
// switch keys, the wrap at both ends, what a switch shows, files that cannot
// be read at the start or when their turn comes, and one file alone.
#include "dcx_bytes.h"
#include "emulated_pc.h"
#include "picture_folder.h"

#include "emulated_pc/machine.h"
#include "viewer/vistelo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The bytes of a file.
testing_pcx::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return testing_pcx::Bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

using platform::CharacterKey;
using platform::ExtendedKey;
using platform::kEscKey;
using platform::Key;
using testing_pcx::NumberedColour;
using testing_pcx::NumberedPicture;
using testing_pcx::PictureFolder;

constexpr Key kSpace = CharacterKey(' ');
constexpr Key kN = CharacterKey('n');
constexpr Key kBackspace{8, 0x0E};
constexpr Key kP = CharacterKey('p');
constexpr Key kRight = ExtendedKey(0x4D);
constexpr Key kDown = ExtendedKey(0x50);
const std::string kReadError = "Erro na leitura do arquivo.";
// Why the files these tests spoil cannot be read.
const std::string kNotFound = "arquivo não encontrado";
const std::string kNotPCX01 =
    "não é um arquivo PCX: o primeiro byte é 01h, e não 0Ah (nem B1h, o começo de um arquivo DCX)";
const std::string kEndedInLine1 = "os dados da imagem terminam na linha 1 de 300";

// A recording display that runs `action` just before it types its key
// number `atKey` (0: the first, typed during the fade-in, once the list is
// made); and notes the most heap blocks in use whenever it looked.
class ScriptedDisplay : public platform::RecordingDisplay {
  public:
    ScriptedDisplay(std::vector<Key> script, int atKey, std::function<void()> action)
        : RecordingDisplay(std::move(script)), atKey_(atKey), action_(std::move(action)) {}
    void poll(platform::KeyQueue& keys) override {
        mostBlocks_ = std::max(mostBlocks_, platform::BlocksInUse());
        if (keys.empty()) { // the recorder types its next key now
            if (keysTyped_ == atKey_ && action_) {
                action_();
                action_ = nullptr;
            }
            ++keysTyped_;
        }
        RecordingDisplay::poll(keys);
    }
    int mostBlocks() const { return mostBlocks_; }

  private:
    int atKey_;
    std::function<void()> action_;
    int keysTyped_ = 0;
    int mostBlocks_ = 0;
};

struct Outcome {
    int exitCode = -1;
    std::string output;
    std::string errors;
};

class PictureSwitch : public EmulatedPc {
  protected:
    // Pictures 0, 1, 2, ... as a.pcx, b.pcx, ... in the folder.
    std::vector<std::string> Pictures(int n) {
        std::vector<std::string> paths;
        for (int k = 0; k < n; ++k) {
            paths.push_back(folder.add(std::string(1, static_cast<char>('a' + k)) + ".pcx",
                                       NumberedPicture(k)));
        }
        return paths;
    }

    // Runs the program on `args` with a key script (Esc appended); `action`
    // runs before the key numbered `atKey` is typed.
    Outcome View(const std::vector<std::string>& args, std::vector<Key> keys, int atKey = -1,
                 std::function<void()> action = nullptr) {
        keys.push_back(kEscKey);
        PowerOn({});
        auto scripted =
            std::make_unique<ScriptedDisplay>(std::move(keys), atKey, std::move(action));
        shown = scripted.get();
        display = scripted.get();
        platform::InstallDisplay(std::move(scripted));
        std::vector<const char*> argv{"vistelo"};
        for (const std::string& a : args) {
            argv.push_back(a.c_str());
        }
        Outcome run;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run.exitCode = VisteloMain(static_cast<std::int16_t>(argv.size()), argv.data());
        run.errors = ::testing::internal::GetCapturedStderr();
        run.output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(platform::BlocksInUse(), 0);
        EXPECT_EQ(platform::VideoMode(), 3);
        return run;
    }

    // Which picture each screen read a key on shows, at offset (0, 0) and
    // factor 1, in full colour: its number, or -1 for any other screen.
    // Repeats of one screen count once.
    std::vector<int> PicturesShown(int pictures) const {
        std::vector<int> seen;
        for (const platform::ShownScreen& s : shown->shown()) {
            int k = PictureOn(s.screen, pictures);
            if (k >= 0 && (seen.empty() || seen.back() != k)) {
                seen.push_back(k);
            }
        }
        return seen;
    }

    // The picture a screen shows whole from its top left corner, or -1.
    static int PictureOn(const platform::Screen& screen, int pictures) {
        for (int k = 0; k < pictures; ++k) {
            if (ShowsTopLeft(screen, k)) {
                return k;
            }
        }
        return -1;
    }

    // Every pixel above the text row is picture k's at (0, 0), factor 1.
    static bool ShowsTopLeft(const platform::Screen& screen, int k) {
        for (int y = 0; y < 192; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (screen.rgb[static_cast<std::size_t>(y) * 320 + x] != NumberedColour(k, x, y)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The titles given, repeats dropped.
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const std::string& t : shown->titles()) {
            if (titles.empty() || titles.back() != t) {
                titles.push_back(t);
            }
        }
        return titles;
    }

    static std::string Skipped(const std::string& path, const std::string& reason = kNotFound) {
        return "vistelo: " + path + ": " + reason + "\n";
    }

    PictureFolder folder;
    ScriptedDisplay* shown = nullptr;
};

TEST_F(PictureSwitch, SpaceAndNGoOnBackspaceAndPGoBackBothWrapAround) {
    std::vector<std::string> p = Pictures(3);
    Outcome run = View(p, {kSpace, kN, kSpace, kBackspace, kP, kP, kN});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    // a, b, c, round to a, back to c, b, a, and on to b.
    EXPECT_EQ(PicturesShown(3), (std::vector<int>{0, 1, 2, 0, 2, 1, 0, 1}));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a.pcx (1/3)", "b.pcx (2/3)", "c.pcx (3/3)",
                                                  "a.pcx (1/3)", "c.pcx (3/3)", "b.pcx (2/3)",
                                                  "a.pcx (1/3)", "b.pcx (2/3)"}));
    // Each screen is shown under its own picture's title.
    for (const platform::ShownScreen& s : shown->shown()) {
        int k = PictureOn(s.screen, 3);
        if (k >= 0) {
            EXPECT_EQ(s.title.substr(0, 5), std::string(1, static_cast<char>('a' + k)) + ".pcx");
        }
    }
}

// The next picture comes at once in its own colours, from its top left
// corner at factor 1 whatever was done to the last: the only fades are the
// first picture's fade-in and the fade-out after Esc.
TEST_F(PictureSwitch, TheSwitchShowsTheTopLeftAtFactorOneInFullColourWithNoFade) {
    std::vector<std::string> p = Pictures(2);
    View(p, {kRight, kDown, CharacterKey('-'), kSpace, kRight, kSpace});
    std::vector<unsigned> delays = platform::DelaysCalled();
    EXPECT_EQ(delays, std::vector<unsigned>(63, 100)); // 31 in, 32 out

    // From the switch key to the first key read on b: one screen, b whole.
    const auto& screens = shown->shown();
    auto onB = std::find_if(screens.begin(), screens.end(), [](const platform::ShownScreen& s) {
        return ShowsTopLeft(s.screen, 1);
    });
    ASSERT_NE(onB, screens.end());
    auto before = onB - 1;
    EXPECT_FALSE(ShowsTopLeft(before->screen, 0));                  // a had been moved and shrunk
    EXPECT_LT(onB->at - before->at, std::chrono::milliseconds(30)); // a retrace or two, no fade
    // Its first offset line: the top left.
    auto withText = std::find_if(onB, screens.end(), [](const platform::ShownScreen& s) {
        return s.screen.text[24][0] != '\0';
    });
    ASSERT_NE(withText, screens.end());
    EXPECT_EQ(std::string(withText->screen.text[24].data(), 6), "(0, 0)");
    // Back on a after b was panned: a's top left again.
    EXPECT_EQ(PicturesShown(2), (std::vector<int>{0, 1, 0}));
}

// Files dropped on the window join the list as if named after the others,
// and the first of them is shown at once.
TEST_F(PictureSwitch, DroppedFilesJoinTheListAndTheFirstIsShown) {
    std::vector<std::string> p = Pictures(3);
    std::string missing = folder.path() + "/missing.pcx";
    std::string more = folder.add("more/d.pcx", NumberedPicture(3));
    PowerOnWithMouse({platform::DropOn({p[1], p[2]}), kSpace, kSpace,
                      platform::DropOn({missing, folder.path() + "/more"}), kSpace, kEscKey});
    const char* argv[] = {"vistelo", p[0].c_str()};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(VisteloMain(2, argv), 0);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, Skipped(missing));
    EXPECT_FALSE(display->ranOutOfKeys());
    std::vector<std::string> titles;
    for (const std::string& t : display->titles()) {
        if (titles.empty() || titles.back() != t) {
            titles.push_back(t);
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"a.pcx", "b.pcx (2/3)", "c.pcx (3/3)",
                                                "a.pcx (1/3)", "d.pcx (4/4)", "a.pcx (1/4)"}));
    EXPECT_EQ(platform::BlocksInUse(), 0);
}

TEST_F(PictureSwitch, AFileThatCannotBeReadIsLeftOutAtTheStart) {
    std::vector<std::string> p = Pictures(2);
    std::string missing = folder.path() + "/missing.pcx";
    std::string truncated = folder.add("short.pcx", testing_pcx::Bytes(60, 1));
    Outcome run = View({p[0], missing, truncated, p[1]}, {kSpace, kSpace, kBackspace});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, Skipped(missing) + Skipped(truncated, kNotPCX01));
    EXPECT_EQ(PicturesShown(2), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(Titles().front(), "a.pcx (1/2)");
}

// A file that could be read when the list was made, gone or spoilt when
// its turn comes: said on standard error, left out, and the viewer goes on
// in the same direction.
TEST_F(PictureSwitch, AFileThatFailsWhenReachedIsSkippedInTheSameDirection) {
    std::vector<std::string> p = Pictures(4);
    auto spoil = [&] {
        std::filesystem::remove(p[1]);
        // c keeps its header, loses its image data.
        std::filesystem::resize_file(p[2], 200);
    };
    Outcome run = View(p, {kSpace, kP, kP, kSpace}, 0, spoil);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, Skipped(p[1]) + Skipped(p[2], kEndedInLine1));
    // a, on past b and c to d, back to a, back round to d, on to a.
    EXPECT_EQ(PicturesShown(4), (std::vector<int>{0, 3, 0, 3, 0}));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a.pcx (1/4)", "d.pcx (2/2)", "a.pcx (1/2)",
                                                  "d.pcx (2/2)", "a.pcx (1/2)"}));
    // Going back over a hole works the same way.
    p = Pictures(3);
    run = View(p, {kBackspace, kBackspace}, 0, [&] { std::filesystem::remove(p[2]); });
    EXPECT_EQ(run.errors, Skipped(p[2]));
    EXPECT_EQ(PicturesShown(3), (std::vector<int>{0, 1, 0}));
}

// Only one picture is in memory at a time: the list's two blocks, the
// off-screen frame and one picture's record and pixels.
TEST_F(PictureSwitch, OnePictureInMemoryAtATime) {
    std::vector<std::string> p = Pictures(3);
    View({folder.path()}, {kSpace, kSpace, kSpace, kBackspace});
    EXPECT_EQ(PicturesShown(3), (std::vector<int>{0, 1, 2, 0, 2}));
    EXPECT_EQ(shown->mostBlocks(), 5);
}

TEST_F(PictureSwitch, WhenNothingIsLeftToReadItFadesOutAndEnds) {
    std::vector<std::string> p = Pictures(2);
    auto removeAll = [&] {
        std::filesystem::remove(p[0]);
        std::filesystem::remove(p[1]);
    };
    Outcome run = View(p, {kSpace, kRight}, 0, removeAll);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, Skipped(p[1]) + Skipped(p[0]));
    EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>(63, 100));
    EXPECT_EQ(shown->timesClosed(), 1);
    // The fade-out went from a's colours to near black.
    EXPECT_EQ(shown->shown().back().screen.rgb[0] & 0xF8F8F8, 0u);
}

// One picture: the switch keys only redraw, as any key the viewer does not
// use; the title is the file's name; nothing on standard error.
TEST_F(PictureSwitch, OneFileAloneIsViewedAsAlways) {
    std::vector<std::string> p = Pictures(1);
    Outcome run = View(p, {kSpace, kN, kBackspace, kP, kRight});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a.pcx"}));
    EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>(63, 100));
    // The switch keys left a where it was; Right then moved it.
    EXPECT_FALSE(shown->ranOutOfKeys());
    std::vector<std::string> rows;
    for (const platform::ShownScreen& s : shown->shown()) {
        std::string row(s.screen.text[24].data(), 6);
        if (row[0] == '(' && (rows.empty() || rows.back() != row)) {
            rows.push_back(row);
        }
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"(0, 0)", "(5, 0)"}));
    EXPECT_EQ(PicturesShown(1), (std::vector<int>{0}));
    // A folder holding one picture, or a list with one picture left: the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{folder.path()},
          std::vector<std::string>{p[0], folder.path() + "/gone.pcx"}}) {
        run = View(args, {kSpace, kBackspace});
        EXPECT_EQ(Titles(), (std::vector<std::string>{"a.pcx"}));
        EXPECT_EQ(PicturesShown(1), (std::vector<int>{0}));
        EXPECT_EQ(platform::DelaysCalled().size(), 63u);
    }
}

TEST_F(PictureSwitch, OneFileAloneThatCannotBeReadGivesTheOneMessageAndItsReason) {
    std::string missing = folder.path() + "/missing.pcx";
    Outcome run = View({missing}, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, kReadError + "\n");
    EXPECT_EQ(run.errors, Skipped(missing));
    EXPECT_EQ(shown->timesOpened(), 0);
}

TEST_F(PictureSwitch, WhenNoneCanBeReadTheScreenIsNeverTouched) {
    std::string missing = folder.path() + "/missing.pcx";
    std::string truncated = folder.add("cut.pcx", testing_pcx::Bytes(60, 1));
    std::string empty = folder.path() + "/empty";
    std::filesystem::create_directory(empty);
    // Read when listed, but with its image data cut short: found out before
    // the screen is touched, like the others.
    std::string spoilt = folder.add("spoilt.pcx", NumberedPicture(0));
    std::filesystem::resize_file(spoilt, 300);
    Outcome run = View({missing, truncated, empty, spoilt}, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, kReadError + "\n");
    const std::string noPictures = "a pasta não tem arquivos PCX nem DCX";
    EXPECT_EQ(run.errors, Skipped(missing) + Skipped(truncated, kNotPCX01) +
                              Skipped(empty, noPictures) + Skipped(spoilt, kEndedInLine1));
    EXPECT_EQ(shown->timesOpened(), 0);
    EXPECT_TRUE(platform::DelaysCalled().empty());
    // A folder without pictures, named alone.
    run = View({empty}, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, kReadError + "\n");
    EXPECT_EQ(run.errors, Skipped(empty, noPictures));
}

TEST_F(PictureSwitch, HelpVersionAndTheEndOfOptions) {
    Outcome help = View({"--help"}, {});
    EXPECT_EQ(help.exitCode, 0);
    // The usage and the keys as they always were, then the rest: every key,
    // option and variable the program knows is named.
    const std::string keys =
        "Uso: vistelo [--modo M] [--ajustar] [--modos] [--help] [--version] arquivo.pcx ...\n"
        "  Use as teclas Left, Right, Up, Down, Home, PageUp, PageDown, Ctrl+Left e "
        "Ctrl+Right para mover e as teclas + e - para zoom.\n"
        "ESC sai do programa.\n"
        "Space ou n: imagem seguinte, com mais de um arquivo ou uma pasta de arquivos .pcx.\n"
        "Backspace ou p: imagem anterior.\n";
    EXPECT_EQ(help.output.substr(0, keys.size()), keys);
    for (const char* named :
         {"F11 ou Alt+Enter", "Mouse: arraste com o botão esquerdo",
          "O zoom vai de 10 vezes maior a 10 vezes menor", ".dcx", "pasta", "--help", "--version",
          "  --  ", "VISTELO_DISPLAY=sdl|tty", "VISTELO_COLORS=256|24bit", "COLORTERM", "DISPLAY",
          "WAYLAND_DISPLAY", "LANGUAGE, LC_ALL, LC_MESSAGES, LANG",
          "No terminal, VISTELO_TERMINAL_GRAPHICS=kitty, sixel ou blocks escolhe como desenhar "
          "a imagem.\n",
          "VISTELO_TERMINAL_GRAPHICS=kitty|sixel|blocks", "--modo", "m: o modo de tela"}) {
        EXPECT_NE(help.output.find(named), std::string::npos) << named;
    }
    EXPECT_EQ(shown->timesOpened(), 0);
    std::vector<std::string> p = Pictures(1);
    EXPECT_EQ(View({p[0], "--help"}, {}).output, help.output); // an option anywhere before --

    Outcome version = View({"--version"}, {});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "vistelo " VISTELO_VERSION "\n");

    // After "--" every argument is a name, "--help" too.
    Outcome named = View({"--", "--help"}, {});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.output, kReadError + "\n");
    Outcome ended = View({"--", p[0]}, {});
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(PicturesShown(1), (std::vector<int>{0}));
    // Only "--" and no name: the usage and help texts, as with no argument.
    Outcome none = View({"--"}, {});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(
        none.output.rfind(
            "Uso: vistelo [--modo M] [--ajustar] [--modos] [--help] [--version] arquivo.pcx ...\n",
            0),
        0u);
}

// DCX files: each page a place in the list, flipped through as pictures are.
class DcxPages : public PictureSwitch {
  protected:
    // The screens drawn at offset (0, 0) in full colour (the offset line is
    // printed after the fade-in), repeats dropped.
    using Pixels = decltype(platform::Screen::rgb);
    std::vector<Pixels> TopLeftScreens() const {
        std::vector<Pixels> screens;
        for (const platform::ShownScreen& s : shown->shown()) {
            if (std::string(s.screen.text[24].data(), 6) == "(0, 0)" &&
                (screens.empty() || screens.back() != s.screen.rgb)) {
                screens.push_back(s.screen.rgb);
            }
        }
        return screens;
    }

    // A DCX file of pictures `first`, `first` + 1, ... in the folder.
    std::string Fax(const std::string& name, int first, int pages) {
        std::vector<testing_pcx::Bytes> pictures;
        for (int k = first; k < first + pages; ++k) {
            pictures.push_back(NumberedPicture(k));
        }
        return folder.add(name, testing_pcx::Dcx(pictures));
    }
};

TEST_F(DcxPages, PagesFlipAsPicturesWithTheirNumbersInTheTitle) {
    folder.add("a.pcx", NumberedPicture(0));
    std::string fax = Fax("fax.DCX", 1, 3);
    folder.add("z.pcx", NumberedPicture(4));
    Outcome run = View({folder.path()}, {kSpace, kN, kSpace, kSpace, kN, kBackspace, kP});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(PicturesShown(5), (std::vector<int>{0, 1, 2, 3, 4, 0, 4, 3}));
    EXPECT_EQ(Titles(),
              (std::vector<std::string>{"a.pcx (1/5)", "fax.DCX #1 (2/5)", "fax.DCX #2 (3/5)",
                                        "fax.DCX #3 (4/5)", "z.pcx (5/5)", "a.pcx (1/5)",
                                        "z.pcx (5/5)", "fax.DCX #3 (4/5)"}));
    // One page in memory at a time, as one picture is.
    EXPECT_EQ(shown->mostBlocks(), 5);

    // Named alone: the first page fades in, as a first picture does.
    run = View({fax}, {kSpace, kSpace, kSpace});
    EXPECT_EQ(PicturesShown(5), (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(Titles().front(), "fax.DCX #1 (1/3)");
    EXPECT_EQ(platform::DelaysCalled(), std::vector<unsigned>(63, 100));
}

TEST_F(DcxPages, AFileOfOnePageIsTitledAsAPcxFile) {
    std::string one = Fax("one.dcx", 2, 1);
    View({one}, {kSpace});
    EXPECT_EQ(Titles(), (std::vector<std::string>{"one.dcx"}));
    EXPECT_EQ(PicturesShown(3), (std::vector<int>{2}));
    std::vector<std::string> p = Pictures(1);
    View({one, p[0]}, {kSpace});
    EXPECT_EQ(Titles(), (std::vector<std::string>{"one.dcx (1/2)", "a.pcx (2/2)"}));
}

// Pages 1-bit, 24-bit and 8-bit look as their own files do.
TEST_F(DcxPages, EachKindOfPageIsShownAsItsFileIs) {
    const std::string data = VISTELO_TEST_DATA;
    const std::vector<std::string> files = {data + "/convert/pillow-1bit.pcx",
                                            data + "/convert/pillow-rgb.pcx",
                                            data + "/pil-320x200.pcx"};
    std::vector<testing_pcx::Bytes> pages;
    std::vector<Pixels> alone;
    for (const std::string& f : files) {
        pages.push_back(ReadFile(f));
        View({f}, {});
        ASSERT_FALSE(TopLeftScreens().empty());
        alone.push_back(TopLeftScreens().front());
    }
    std::string dcx = folder.add("kinds.dcx", testing_pcx::Dcx(pages));
    View({dcx}, {kSpace, kSpace, kSpace});
    // The three pages and the first again, then the fade-out's screens.
    std::vector<Pixels> flipped = TopLeftScreens();
    ASSERT_GE(flipped.size(), 4u);
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        EXPECT_TRUE(flipped[k] == alone[k]);
    }
    EXPECT_TRUE(flipped[3] == alone[0]);
    EXPECT_FALSE(alone[0] == alone[1] || alone[1] == alone[2]);
}

// A page whose header cannot be read is left out when the list is made, one
// whose data ends early when it is reached; each said once, by its number.
TEST_F(DcxPages, APageThatCannotBeReadIsSkippedWithItsLine) {
    std::vector<testing_pcx::Bytes> pictures = {NumberedPicture(1), NumberedPicture(2),
                                                NumberedPicture(3)};
    std::vector<std::uint32_t> at = testing_pcx::DcxOffsets(pictures);
    testing_pcx::Bytes file = testing_pcx::Dcx(pictures);
    // Page 2 of four past the end, page 4 cut short.
    testing_pcx::Bytes table = testing_pcx::DcxTable({at[0] + 4, 0x7FFFFFF0, at[1] + 4, at[2] + 4});
    file.erase(file.begin(), file.begin() + 4 + 4 * 4);
    file.insert(file.begin(), table.begin(), table.end());
    file.resize(file.size() - 5000);
    std::string fax = folder.add("fax.dcx", file);
    Outcome run = View({fax}, {kSpace, kSpace, kBackspace});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              Skipped(fax + " #2", "o cabeçalho está incompleto: 0 de 128 bytes") +
                  Skipped(fax + " #4", "os dados da imagem terminam na linha 292 de 300"));
    EXPECT_EQ(PicturesShown(4), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"fax.dcx #1 (1/3)", "fax.dcx #3 (2/3)",
                                                  "fax.dcx #1 (1/2)", "fax.dcx #3 (2/2)"}));
}

// A page that starts at or after one whose image data ran to the end of
// the file has no more of the file to read: it is passed over with its
// line, unread. The pages before that one in the file are still tried.
TEST_F(DcxPages, PagesAfterOneCutShortInTheFileArePassedOver) {
    const std::vector<testing_pcx::Bytes> pictures = {NumberedPicture(1), NumberedPicture(2),
                                                      NumberedPicture(3)};
    const std::vector<std::uint32_t> at = testing_pcx::DcxOffsets(pictures);
    testing_pcx::Bytes file = testing_pcx::Dcx(pictures);
    // Picture 2 claims 3000 lines: it reads on through picture 3 and ends
    // early. The table names 2, 3, 1.
    testing_pcx::Put16(file, at[1] + 10, 2999);
    const testing_pcx::Bytes table = testing_pcx::DcxTable({at[1], at[2], at[0]});
    std::copy(table.begin(), table.end(), file.begin());
    const std::string fax = folder.add("fax.dcx", file);
    Outcome run = View({fax}, {kSpace});
    EXPECT_EQ(run.exitCode, 0);
    // The page cut short with its reason; the one passed over, unread, with
    // the bare read error.
    EXPECT_EQ(run.errors, "vistelo: " + fax + " #1: os dados da imagem terminam na linha 624 de " +
                              "3000\n" + "vistelo: " + fax + " #2: " + kReadError + "\n");
    EXPECT_EQ(PicturesShown(4), (std::vector<int>{1}));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"fax.dcx #3"}));
}

// A DCX file none of whose pages can be read is a file that cannot be read;
// one of a single page fails as a PCX file does.
TEST_F(DcxPages, AFileWithNoReadablePageIsUnreadable) {
    const testing_pcx::Bytes picture = NumberedPicture(1);
    const std::string none = folder.add("none.dcx", testing_pcx::DcxTable({1, 0xFFFFFF00}));
    const std::string empty = folder.add("empty.dcx", testing_pcx::DcxTable({}));
    const std::string cut = folder.add(
        "cut.dcx",
        testing_pcx::Concat({testing_pcx::DcxTable({12}),
                             testing_pcx::Bytes(picture.begin(), picture.begin() + 300)}));
    const std::string noPage = "nenhuma página do arquivo DCX pode ser lida";
    const std::string cutShort = "os dados da imagem terminam na linha 1 de 300";
    for (const auto& [alone, reason] :
         {std::pair{none, noPage}, std::pair{empty, noPage}, std::pair{cut, cutShort}}) {
        SCOPED_TRACE(alone);
        Outcome run = View({alone}, {});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, kReadError + "\n");
        EXPECT_EQ(run.errors, Skipped(alone, reason));
        EXPECT_EQ(shown->timesOpened(), 0);
    }
    // Among others: one line for each file, as for any other.
    std::vector<std::string> p = Pictures(1);
    Outcome run = View({none, cut, empty, p[0]}, {kSpace});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, Skipped(none, noPage) + Skipped(empty, noPage) + Skipped(cut, cutShort));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a.pcx"}));
}

} // namespace
