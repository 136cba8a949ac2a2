// Files dropped on the screen's window, waiting for the program to take
// them: the display adds them as they come, pc::getdroppedfile hands them
// out in the order they were dropped.
#include "emulated_pc/machine.h"
#include "emulated_pc/pc.h"

#include <cstring>
#include <deque>
#include <string>

namespace platform {
namespace {

std::deque<std::string> dropped;
// Enough for any run of drops a user makes; a flood beyond it is dropped.
constexpr std::size_t kMostWaiting = 4096;

} // namespace

void DropFile(const std::string& path) {
    if (!path.empty() && dropped.size() < kMostWaiting) {
        dropped.push_back(path);
    }
}

void ForgetDroppedFiles() {
    dropped.clear();
}

bool DroppedFileWaiting() {
    return !dropped.empty();
}

} // namespace platform

namespace pc {

int getdroppedfile(char* path, int size) {
    using platform::dropped;
    while (!dropped.empty()) {
        std::string next = std::move(dropped.front());
        dropped.pop_front();
        if (size > 0 && next.size() < static_cast<std::size_t>(size)) {
            std::memcpy(path, next.c_str(), next.size() + 1);
            return 1;
        }
    }
    return 0;
}

int droppedfilewaiting() {
    return platform::DroppedFileWaiting() ? 1 : 0;
}

} // namespace pc
