// Where the program's choices are kept between runs: one short text for
// each display (a window, a terminal, a web page), held by whatever the
// host backs them with (a file of the user's, a page's storage, the tests'
// memory). The program reaches them through pc::getsettings and
// pc::putsettings; only the display's name for them (Display::settingsName)
// picks which text it gets.
#pragma once

#include <memory>
#include <string>

namespace platform {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    enum class Found { Nothing, Text, Unreadable };
    // The text kept under `name`: Nothing when none is (a first run); Text
    // with it in `text`; Unreadable, with one line in `error` saying why,
    // when what is kept cannot be read or understood.
    virtual Found load(const std::string& name, std::string& text, std::string& error) = 0;
    // Keeps `text` under `name` for the next run, the others' left as they
    // are; where it cannot be kept it is let go.
    virtual void save(const std::string& name, const std::string& text) = 0;
};

// The store the program's choices go to (none: nothing is kept, every run
// is a first one). Power-on installs none.
void InstallSettingsStore(std::unique_ptr<SettingsStore> store);
SettingsStore* CurrentSettingsStore();

} // namespace platform
