// The viewer's choices on a web page: kept in the browser's storage for the
// page (localStorage), one item a display name, so that the page starts in
// the mode it was left in. A browser that keeps nothing for the page (its
// storage switched off) makes every run a first one.
#include "web/web_settings.h"

#include <emscripten.h>

#include <cstdlib>

// clang-format off
EM_JS(char*, vistelo_settings_load, (const char* name), {
    let text = null;
    try {
        text = localStorage.getItem('vistelo ' + UTF8ToString(name));
    } catch (e) {
        // no storage for the page
    }
    if (text === null) {
        return 0;
    }
    const size = lengthBytesUTF8(text) + 1;
    const kept = _malloc(size);
    stringToUTF8(text, kept, size);
    return kept;
});
EM_JS(void, vistelo_settings_save, (const char* name, const char* text), {
    try {
        localStorage.setItem('vistelo ' + UTF8ToString(name), UTF8ToString(text));
    } catch (e) {
        // no storage for the page, or it is full: the choice is let go
    }
});
// clang-format on

namespace platform {
namespace {

class PageStore final : public SettingsStore {
  public:
    Found load(const std::string& name, std::string& text, std::string& error) override {
        (void)error;
        char* kept = vistelo_settings_load(name.c_str());
        if (kept == nullptr) {
            return Found::Nothing;
        }
        text = kept;
        std::free(kept);
        return Found::Text;
    }

    void save(const std::string& name, const std::string& text) override {
        vistelo_settings_save(name.c_str(), text.c_str());
    }
};

} // namespace

std::unique_ptr<SettingsStore> PageSettings() {
    return std::make_unique<PageStore>();
}

} // namespace platform
