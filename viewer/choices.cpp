// The choices that stay from one run to the next: the screen mode the
// viewer was in when the user left and whether the picture was fitted,
// kept for the display it was shown on
// (pc::getsettings), and the start they give the next run. The text is
// one "key=value" line a choice:
//
//   modo=1024x768     13h, WIDTHxHEIGHT or tela, as --modo names them
//   ajustar=sim       the whole picture fitted into the screen (sim, não)
//
// Keys it does not know are passed over; a value it cannot read makes
// the whole text void, with one line that says so.
#include "emulated_pc/pc.h"
#include "messages/messages.h"
#include "mode13/mode13.h"
#include "viewer/vistelo.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLongestChoices = 1024;

const char* const kChoicesNotUnderstoodText =
    MESSAGE_TEXT("as escolhas guardadas desta tela não se entendem (%s); começando sem elas");

// The value of `key` in line `line` ("key=value"), or null.
const char* ValueOf(const char* line, const char* key) {
    std::size_t length = std::strlen(key);
    if (std::strncmp(line, key, length) == 0 && line[length] == '=') {
        return line + length + 1;
    }
    return nullptr;
}

// "sim" or "não" (or "nao"); false for anything else.
bool ReadYesNo(const char* text, bool* value) {
    if (std::strcmp(text, "sim") == 0) {
        *value = true;
        return true;
    }
    if (std::strcmp(text, "não") == 0 || std::strcmp(text, "nao") == 0) {
        *value = false;
        return true;
    }
    return false;
}

} // namespace

bool modeRemembered = false;

void RecallChoices(bool modeGiven, bool fitGiven) {
    modeRemembered = false;
    if (modeGiven) {
        return; // the command line's choice, and the start it gives, win
    }
    static char text[kLongestChoices];
    if (pc::getsettings(text, kLongestChoices) <= 0) {
        return; // a first run, or what is kept could not be read (said)
    }
    TModeRequest mode = viewChoices.mode;
    bool fitted = viewChoices.fitted;
    for (char* line = std::strtok(text, "\n"); line != nullptr; line = std::strtok(nullptr, "\n")) {
        const char* modeText = ValueOf(line, "modo");
        const char* fitText = ValueOf(line, "ajustar");
        bool understood = (modeText == nullptr || ReadModeRequest(modeText, &mode)) &&
                          (fitText == nullptr || ReadYesNo(fitText, &fitted));
        if (!understood) {
            pc::eprintf("vistelo: ");
            pc::eprintf(Message(kChoicesNotUnderstoodText), line);
            pc::eprintf("\n");
            return;
        }
    }
    viewChoices.mode = mode;
    if (!fitGiven) {
        viewChoices.fitted = fitted;
    }
    modeRemembered = true;
}

void KeepChoices() {
    char mode[24] = "13h";
    if (screenMode >= kOwnScreenMode) {
        std::snprintf(mode, sizeof mode, "tela");
    } else if (screenMode != kMode13) {
        std::snprintf(mode, sizeof mode, "%dx%d", screenWidth, screenHeight);
    }
    char text[64];
    std::snprintf(text, sizeof text, "modo=%s\najustar=%s\n", mode,
                  viewChoices.fitted ? "sim" : "não");
    pc::putsettings(text);
}
