// The viewer's choices on a web page, kept in the page's own storage.
#pragma once

#include "emulated_pc/settings.h"

#include <memory>

namespace platform {

std::unique_ptr<SettingsStore> PageSettings();

} // namespace platform
