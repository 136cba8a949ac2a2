// The choices the program keeps between runs, as a Windows program keeps
// its own section of an .INI file: the text of the display the screen is
// shown on, read and written whole.
#include "emulated_pc/settings.h"

#include "emulated_pc/machine.h"
#include "emulated_pc/pc.h"

#include <cstring>

namespace platform {
namespace {

std::unique_ptr<SettingsStore> store;

// The name the display keeps its choices under; empty when there is no
// store or no display to keep them for (none could be had, or it failed
// to open and showed nothing).
std::string SettingsName() {
    Display* display = CurrentDisplay();
    if (!store || display == nullptr || DisplayFailed()) {
        return {};
    }
    return display->settingsName();
}

} // namespace

void InstallSettingsStore(std::unique_ptr<SettingsStore> newStore) {
    store = std::move(newStore);
}

SettingsStore* CurrentSettingsStore() {
    return store.get();
}

} // namespace platform

namespace pc {

int getsettings(char* text, int size) {
    using namespace platform;
    std::string name = SettingsName();
    if (name.empty() || size <= 0) {
        return 0;
    }
    std::string kept;
    std::string error;
    switch (store->load(name, kept, error)) {
    case SettingsStore::Found::Nothing:
        return 0;
    case SettingsStore::Found::Unreadable:
        eprintf("vistelo: %s\n", error.c_str());
        return -1;
    case SettingsStore::Found::Text:
        break;
    }
    // A text that does not fit is not the program's: it is read as none.
    if (kept.size() >= static_cast<std::size_t>(size) || kept.find('\0') != std::string::npos) {
        return 0;
    }
    std::memcpy(text, kept.c_str(), kept.size() + 1);
    return static_cast<int>(kept.size());
}

void putsettings(const char* text) {
    using namespace platform;
    std::string name = SettingsName();
    if (!name.empty()) {
        store->save(name, text);
    }
}

} // namespace pc
