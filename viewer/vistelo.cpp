#include "viewer/vistelo.h"

#include "emulated_pc/pc.h"
#include "mode13/mode13.h"

#include <cstring>

const char* const kUsageText = "Uso: vistelo arquivo.pcx";
const char* const kHelpText = "  Use as teclas Left, Right, Up, Down, Home, PageUp, PageDown, "
                              "Ctrl+Left e Ctrl+Right para mover e as teclas + e - para zoom.\n"
                              "ESC sai do programa.";
const char* const kSwitchKeysText =
    "Space ou n: imagem seguinte, com mais de um arquivo ou uma pasta de arquivos .pcx.\n"
    "Backspace ou p: imagem anterior.";
const char* const kMouseText =
    "Mouse: arraste com o botão esquerdo para mover; a roda para cima aumenta, para baixo "
    "diminui.\n"
    "O zoom vai de 10 vezes maior a 10 vezes menor, passando por 1:1.";
const char* const kTerminalText = "No terminal, VISTELO_TERMINAL_GRAPHICS=kitty, sixel ou blocks "
                                  "escolhe como desenhar a imagem.";
const char* const kReadErrorText = "Erro na leitura do arquivo.";
const char* const kModeUnavailableText = "esta tela não mostra esse modo";

namespace {

#ifndef VISTELO_VERSION
#error "the build gives the version: VISTELO_VERSION"
#endif

// What the command line asks for besides its names: --help and --version
// among the arguments before a "--"; every other argument is a name.
struct TCommandLine {
    bool help;
    bool version;
    bool badMode; // --modo without a mode it knows
    std::int16_t names;
    const char* firstName;
};

bool Is(const char* argument, const char* option) {
    return std::strcmp(argument, option) == 0;
}

// Goes through the arguments; with `list` given, adds each name to it.
// False when the list ran out of memory.
bool ReadCommandLine(std::int16_t ArgC, const char* const* ArgV, TCommandLine* line,
                     TPictureList* list) {
    *line = TCommandLine{false, false, false, 0, nullptr};
    bool optionsEnded = false;
    for (std::int16_t i = 1; i < ArgC; ++i) {
        const char* argument = ArgV[i];
        if (!optionsEnded && Is(argument, "--")) {
            optionsEnded = true;
        } else if (!optionsEnded && Is(argument, "--help")) {
            line->help = true;
        } else if (!optionsEnded && Is(argument, "--version")) {
            line->version = true;
        } else if (!optionsEnded && Is(argument, "--modo")) {
            if (i + 1 >= ArgC || !ReadModeRequest(ArgV[i + 1], &modeAsked)) {
                line->badMode = true;
            }
            ++i;
        } else {
            if (line->names++ == 0) {
                line->firstName = argument;
            }
            if (list != nullptr && !AddToPictureList(list, argument)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::int16_t VisteloMain(std::int16_t ArgC, const char* const* ArgV) {
    modeAsked = TModeRequest{kModeVga, 320, 200};
    TCommandLine line;
    ReadCommandLine(ArgC, ArgV, &line, nullptr);
    if (line.help) {
        pc::puts(kUsageText);
        pc::puts(kHelpText);
        pc::puts(kSwitchKeysText);
        pc::puts(kMouseText);
        pc::puts(kTerminalText);
        return 0;
    }
    if (line.version) {
        pc::puts("vistelo " VISTELO_VERSION);
        return 0;
    }
    if (line.names == 0 || line.badMode) {
        pc::puts(kUsageText);
        pc::puts(kHelpText);
        return 1;
    }

    // One file named alone is read, and fails, as it always has: with the
    // one message on standard output and nothing on standard error.
    TPictureList list;
    InitPictureList(&list);
    list.quiet = line.names == 1 && !IsFolder(line.firstName);
    bool listed = ReadCommandLine(ArgC, ArgV, &line, &list);
    std::int32_t at = 0;
    TPCX* pcx = listed ? LoadFromList(&list, &at, 1) : nullptr;
    if (pcx == nullptr) {
        FreePictureList(&list);
        pc::puts(kReadErrorText);
        return 1;
    }
    ShowPictureTitle(&list, at);
    // Without a VGA there is nothing to show the picture on; the machine
    // has already said why.
    if (!DetectVGA()) {
        FreePCX(pcx);
        FreePictureList(&list);
        return 1;
    }
    ViewPictures(&list, pcx, at);
    FreePictureList(&list);
    RestoreOldVideoMode();
    return 0;
}
