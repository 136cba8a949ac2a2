/*
 * Runs the viewer from a command line: options that only print something or fail are settled
 * first; otherwise the named pictures are listed, the first readable one is loaded and the viewing
 * loop takes over. The arguments are walked twice by the same function, first without a list to
 * learn the options and the number of names, then with one to add the names. The mode and fit
 * asked for go straight into the shared viewChoices, which must hold the caller's choices before
 * the first walk and is handed back after a viewing. The result is 0 after viewing or printing
 * what was asked for, otherwise 1.
 */
#include "viewer/vistelo.h"

#include "emulated_pc/pc.h"
#include "messages/messages.h"
#include "mode13/mode13.h"
#include "viewer/mode_listing.h"

#include <cstdio>
#include <cstring>

// The texts are Portuguese, the program's own language; each is shown
// through Message(), in the user's language where there is a catalogue.
const char* const kUsageText = MESSAGE_TEXT(
    "Uso: vistelo [--modo M] [--ajustar] [--modos] [--help] [--version] arquivo.pcx ...");
const char* const kHelpText =
    MESSAGE_TEXT("  Use as teclas Left, Right, Up, Down, Home, PageUp, PageDown, "
                 "Ctrl+Left e Ctrl+Right para mover e as teclas + e - para zoom.\n"
                 "ESC sai do programa.");
const char* const kSwitchKeysText =
    MESSAGE_TEXT("Space ou n: imagem seguinte, com mais de um arquivo ou uma pasta de arquivos "
                 ".pcx.\n"
                 "Backspace ou p: imagem anterior.");
const char* const kMouseText =
    MESSAGE_TEXT("Mouse: arraste com o botão esquerdo para mover; a roda para cima aumenta, "
                 "para baixo diminui.\n"
                 "O zoom vai de 10 vezes maior a 10 vezes menor, passando por 1:1.");
const char* const kTerminalText =
    MESSAGE_TEXT("No terminal, VISTELO_TERMINAL_GRAPHICS=kitty, sixel ou blocks escolhe como "
                 "desenhar a imagem.");
const char* const kModeUnavailableText = MESSAGE_TEXT("esta tela não mostra esse modo");
const char* const kModeKeyText =
    MESSAGE_TEXT("m: o modo de tela seguinte (13h, os modos SVGA que a tela mostra, o da tela); "
                 "depois do último, 13h.");
const char* const kFitKeyText =
    MESSAGE_TEXT("f: a imagem inteira ajustada à tela, centrada; f de novo volta a 1:1.\n"
                 "q sai do programa, como ESC.");
const char* const kFilesText = MESSAGE_TEXT(
    "Arquivos: cada arquivo .pcx é uma imagem, e cada página de um arquivo .dcx também; uma "
    "pasta\n"
    "vale pelos seus arquivos .pcx e .dcx, em ordem de nome. Arquivos soltos na janela entram "
    "na lista.");
const char* const kWindowKeysText =
    MESSAGE_TEXT("F11 ou Alt+Enter: tela cheia e de volta, na janela.");
const char* const kOptionsText =
    MESSAGE_TEXT("Opções:\n"
                 "  --help     este texto\n"
                 "  --version  a versão\n"
                 "  --modo M   o modo em que começar: 13h, LARGURAxALTURA (640x480, ...) ou tela\n"
                 "  --modos    os modos que a BIOS VESA lista, e se esta tela mostra cada um\n"
                 "  --ajustar  começar com a imagem inteira ajustada à tela (a tecla f)\n"
                 "  --         fim das opções: o que vem depois são nomes de arquivos");
const char* const kEnvironmentText = MESSAGE_TEXT(
    "Variáveis de ambiente:\n"
    "  VISTELO_DISPLAY=sdl|tty    a imagem numa janela ou no terminal (sem ela: a janela\n"
    "                             quando há DISPLAY ou WAYLAND_DISPLAY, senão o terminal)\n"
    "  VISTELO_COLORS=256|24bit   as cores do terminal (sem ela: 24 bits quando COLORTERM\n"
    "                             é truecolor ou 24bit)\n"
    "  VISTELO_TERMINAL_GRAPHICS=kitty|sixel|blocks   como o terminal desenha a imagem\n"
    "  VISTELO_VBE_CARD=granularity=4|16|64,pitch=1024,windows=split,list=long\n"
    "                             a placa SVGA de outro fabricante (itens separados por\n"
    "                             vírgulas): janelas em passos de 4 ou 16 KB, linhas de\n"
    "                             1024 bytes em 800x600, janela A só de leitura e B só de\n"
    "                             escrita, modos de texto e de cores diretas antes dos outros\n"
    "  LANGUAGE, LC_ALL, LC_MESSAGES, LANG   a língua das mensagens (português ou inglês)");
// Used as a printf format after Message(), so a translation has to keep exactly this one %s; the
// same holds for the other texts here with a %s.
const char* const kUnknownOptionText = MESSAGE_TEXT("opção desconhecida: %s");
const char* const kNoModeText = MESSAGE_TEXT("--modo: falta o modo (13h, LARGURAxALTURA ou tela)");
const char* const kBadModeText =
    MESSAGE_TEXT("--modo %s: não é um modo (13h, LARGURAxALTURA ou tela)");
const char* const kModesShownText = MESSAGE_TEXT("esta tela mostra os modos %s");

// --help: each text its own paragraph, in this order.
const char* const kHelpTexts[] = {
    kUsageText, kHelpText,     kSwitchKeysText, kModeKeyText, kFitKeyText,      kWindowKeysText,
    kMouseText, kTerminalText, kFilesText,      kOptionsText, kEnvironmentText,
};

namespace {

#ifndef VISTELO_VERSION
#error "the build gives the version: VISTELO_VERSION"
#endif

// What the command line asks for besides its names: --help, --version and --modos
// among the arguments before a "--"; every other argument is a name.
struct TCommandLine {
    bool help;
    bool version;
    bool modes;           // --modos
    bool modeGiven;       // --modo was given
    bool fitGiven;        // --ajustar was given
    bool badMode;         // --modo without a mode it knows
    const char* modeText; // what followed --modo (null: nothing did)
    // Counted in the first walk to choose between the usage text, a lone name and a list.
    std::int16_t names;
    // Points into ArgV, not a copy.
    const char* firstName;
    const char* unknownOption; // the first argument taken for an option that is none
};

bool Is(const char* argument, const char* option) {
    return std::strcmp(argument, option) == 0;
}

// "--option=value".
bool IsWithValue(const char* argument, const char* option) {
    std::size_t length = std::strlen(option);
    // A match over `length` characters means the argument is at least that long, so reading
    // argument[length] stays within the string or on its '\0'. "--modos" is not taken for
    // "--modo=..." because an 's' stands there.
    return std::strncmp(argument, option, length) == 0 && argument[length] == '=';
}

// Why --modo was refused, and then, when there is a display to ask, the
// modes it shows, as --modo names them.
void ReportBadMode(const char* mode) {
    pc::eprintf("vistelo: ");
    if (mode == nullptr) {
        pc::eprintf("%s\n", Message(kNoModeText));
    } else {
        pc::eprintf(Message(kBadModeText), mode);
        pc::eprintf("\n");
    }
    // The modes can be listed only once a display has been found, so the complaint about the
    // argument is printed before this.
    if (!DetectVGA()) {
        return; // the machine has said why there is no display
    }
    TModeList list;
    ListScreenModes(&list);
    // Starts with 13h, so the message names a mode even when the list is empty. Each listed mode
    // has 24 bytes to itself, and snprintf gets only the room left, so a longer text would be cut
    // and not overrun. Two modes could give "13h, 640x480, tela (1920x1080)".
    char names[kMostModes * 24] = "13h";
    for (std::int16_t i = 0; i < list.count; ++i) {
        const TScreenMode& shown = list.modes[i];
        std::size_t used = std::strlen(names);
        if (shown.number >= kOwnScreenMode) {
            std::snprintf(names + used, sizeof names - used, ", tela (%dx%d)", shown.width,
                          shown.height);
        } else {
            std::snprintf(names + used, sizeof names - used, ", %dx%d", shown.width, shown.height);
        }
    }
    pc::eprintf("vistelo: ");
    pc::eprintf(Message(kModesShownText), names);
    pc::eprintf("\n");
}

// Goes through the arguments; with `list` given, adds each name to it.
// False when the list ran out of memory.
bool ReadCommandLine(std::int16_t ArgC, const char* const* ArgV, TCommandLine* line,
                     TPictureList* list) {
    *line = TCommandLine{false, false, false, false, false, false, nullptr, 0, nullptr, nullptr};
    // Set by the first "--" and never cleared. Every option test asks for it, so in "-- --help --"
    // both later arguments fall through to the names.
    bool optionsEnded = false;
    for (std::int16_t i = 1; i < ArgC; ++i) {
        const char* argument = ArgV[i];
        if (!optionsEnded && Is(argument, "--")) {
            optionsEnded = true;
        } else if (!optionsEnded && Is(argument, "--help")) {
            line->help = true;
        } else if (!optionsEnded && Is(argument, "--version")) {
            line->version = true;
        } else if (!optionsEnded && Is(argument, "--modos")) {
            line->modes = true;
        } else if (!optionsEnded && (Is(argument, "--modo") || IsWithValue(argument, "--modo"))) {
            // --modo M or --modo=M.
            line->modeGiven = true;
            const char* mode = nullptr;
            // "--modo" is 6 characters long, so argument[6] is '=' in the joined form, with the
            // value from index 7, and '\0' in the separate form. "--modo=" therefore gives an
            // empty text, not null.
            if (argument[6] == '=') {
                mode = argument + 7;
            } else if (i + 1 < ArgC) {
                // Takes the next argument whatever it looks like and steps past it: "--modo
                // --help" tries "--help" as a mode and does not ask for help.
                mode = ArgV[++i];
            }
            // After one bad --modo the later ones are no longer read, so modeText stays the first
            // that was refused. The null test comes before ReadModeRequest, which gets only real
            // text.
            if (!line->badMode && (mode == nullptr || !ReadModeRequest(mode, &viewChoices.mode))) {
                line->badMode = true;
                line->modeText = mode;
            }
        } else if (!optionsEnded && Is(argument, "--ajustar")) {
            viewChoices.fitted = true;
            line->fitGiven = true;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            // "-" alone is a name, as are names after "--".
            if (line->unknownOption == nullptr) {
                line->unknownOption = argument;
            }
        } else {
            // The first name is noted before it is added, so the error message has it even when
            // that very addition runs out of memory.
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

// A single run from the first choices; what the user changes while viewing is dropped with the
// local copy.
std::int16_t VisteloMain(std::int16_t ArgC, const char* const* ArgV) {
    TViewChoices choices = kFirstViewChoices;
    return VisteloMainWith(ArgC, ArgV, &choices);
}

// `choices` is both read and written, but written only at the very end: a run that returns
// earlier, with help or an error, leaves the caller's choices as they were.
std::int16_t VisteloMainWith(std::int16_t ArgC, const char* const* ArgV, TViewChoices* choices) {
    viewChoices = *choices;
    TCommandLine line;
    // Without a list this walk cannot fail, so its result is not looked at.
    ReadCommandLine(ArgC, ArgV, &line, nullptr);
    // The order of these tests is the precedence: an unknown option wins over --help, --help over
    // --version, and a bad --modo is reported only when none of them applies. "--help --xyz"
    // prints the error and returns 1.
    if (line.unknownOption != nullptr) {
        pc::eprintf("vistelo: ");
        pc::eprintf(Message(kUnknownOptionText), line.unknownOption);
        pc::eprintf("\n%s\n", Message(kUsageText));
        return 1;
    }
    if (line.help) {
        for (const char* text : kHelpTexts) {
            pc::puts(Message(text));
        }
        return 0;
    }
    if (line.version) {
        pc::puts("vistelo " VISTELO_VERSION);
        return 0;
    }
    if (line.modes) {
        PrintBiosModes();
        return 0;
    }
    if (line.badMode) {
        ReportBadMode(line.modeText);
        return 1;
    }
    if (line.names == 0) {
        pc::puts(Message(kUsageText));
        pc::puts(Message(kHelpText));
        return 1;
    }

    // One name alone is read, and fails, as it always has, with the one
    // message on standard output; the reason follows on standard error.
    TPictureList list;
    InitPictureList(&list);
    // Has to be set before the names are added, which is why their number must be known from the
    // first walk.
    list.quiet = line.names == 1;
    // Starts `line` afresh and sets the same choices again, so the second walk changes nothing but
    // the list.
    bool listed = ReadCommandLine(ArgC, ArgV, &line, &list);
    std::int32_t at = 0;
    // Unreadable pictures at the front are removed on the way, so `at` is the place in the
    // shortened list: with three files of which the first cannot be read, it stays 0 and the title
    // says (1/2).
    TPCX* pcx = listed ? LoadFromList(&list, &at, 1) : nullptr;
    if (pcx == nullptr) {
        pc::puts(Message(kReadErrorText));
        if (list.held[0] != '\0') {
            pc::eprintf("vistelo: %s: %s\n", line.firstName, list.held);
        }
        FreePictureList(&list);
        return 1;
    }
    // From here on the viewing goes through the list, and files that fail in it are to be reported
    // as they are met, even when a lone name started it.
    list.quiet = false;
    ShowPictureTitle(&list, at);
    // Without a VGA there is nothing to show the picture on; the machine
    // has already said why.
    if (!DetectVGA()) {
        // The picture is still owned here, as the viewing has not begun, so it is released along
        // with the list.
        FreePCX(pcx);
        FreePictureList(&list);
        return 1;
    }
    RecallChoices(line.modeGiven, line.fitGiven);
    // Takes over the picture and releases it, or whichever replaced it, on both of its ways out;
    // `pcx` must not be used afterwards, and only the list is left to free.
    ViewPictures(&list, pcx, at);
    FreePictureList(&list);
    KeepChoices();
    // Reached only after a display was found and the viewing ended; the earlier returns have no
    // mode to put back.
    RestoreOldVideoMode();
    *choices = viewChoices;
    return 0;
}
