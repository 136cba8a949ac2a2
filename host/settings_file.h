// The choices the viewer keeps between runs, in a small text file of the
// user's: $XDG_CONFIG_HOME/vistelo/escolhas (~/.config/vistelo/escolhas
// when XDG_CONFIG_HOME is unset), one section for each display:
//
//   [janela]
//   modo=1024x768
//
// It is read when the program asks for its display's choices and written
// on the way out through a temporary file in the same folder and a rename,
// so that a run cut short never leaves half a file.
#pragma once

#include "emulated_pc/settings.h"

#include <memory>
#include <string>

namespace platform {

// The file's path from the environment; empty when there is no home to
// put it in.
std::string SettingsFilePath();

// The store over the file at `path`.
std::unique_ptr<SettingsStore> SettingsFile(const std::string& path);

} // namespace platform
