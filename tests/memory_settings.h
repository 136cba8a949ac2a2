// The tests' store of the choices kept between runs: the texts in memory,
// by display name, with every save counted, or a store whose reading fails.
#pragma once

#include "emulated_pc/settings.h"

#include <map>
#include <string>

namespace platform {

class MemorySettings : public SettingsStore {
  public:
    Found load(const std::string& name, std::string& text, std::string& error) override {
        if (unreadable) {
            error = "the test store cannot be read";
            return Found::Unreadable;
        }
        auto kept = texts.find(name);
        if (kept == texts.end()) {
            return Found::Nothing;
        }
        text = kept->second;
        return Found::Text;
    }
    void save(const std::string& name, const std::string& text) override {
        texts[name] = text;
        ++saves;
    }

    std::map<std::string, std::string> texts;
    bool unreadable = false;
    int saves = 0;
};

} // namespace platform
