/*
 * Answers a request for a window display with null and a reason.
 */
#include "platform/host.h"

namespace platform {

std::unique_ptr<Display> OpenWindowDisplay(const std::string&, std::string& error) {
    error = "the window display is not available in this build";
    return nullptr;
}

} // namespace platform
