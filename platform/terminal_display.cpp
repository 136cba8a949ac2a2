/*
 * Answers a request for a terminal display with null and a reason.
 */
#include "platform/host.h"

namespace platform {

std::unique_ptr<Display> OpenTerminalDisplay(std::string& error) {
    error = "the terminal display is not available in this build";
    return nullptr;
}

} // namespace platform
