// The program in a web page: the emulated PC set up around the viewer, run
// once for every set of pictures the user chooses. The page never exits:
// when the viewer ends, the chooser is back for the next pictures.
#include "emulated_pc/clock.h"
#include "emulated_pc/keyboard.h"
#include "emulated_pc/machine.h"
#include "emulated_pc/settings.h"
#include "messages/messages.h"
#include "viewer/vistelo.h"
#include "web/page.h"
#include "web/web_display.h"
#include "web/web_settings.h"

#include <clocale>
#include <cstdint>
#include <libintl.h>
#include <string>
#include <vector>

int main() {
    // The page's language (LANG, set by the page before the program starts)
    // and the catalogues the site carries in the program's file system.
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(kMessagesDomain, "/share/locale");
    bind_textdomain_codeset(kMessagesDomain, "UTF-8");
    platform::UseClock(platform::ClockKind::Real);
    platform::UseRealSleep(page::SleepUntil);
    platform::InstallDisplay(platform::OpenWebDisplay());
    platform::InstallSettingsStore(platform::PageSettings());
    for (;;) {
        std::vector<std::string> pictures = page::WaitForPictures();
        std::vector<const char*> argv{"vistelo"};
        for (const std::string& path : pictures) {
            argv.push_back(path.c_str());
        }
        argv.push_back(nullptr);
        auto count = static_cast<std::int16_t>(argv.size() > 32768 ? 32767 : argv.size() - 1);
        platform::Keyboard().clear();
        platform::UseDelaysAtOnce(page::ReducedMotion());
        int code = VisteloMain(count, argv.data());
        page::ProgramEnded(code);
    }
}
