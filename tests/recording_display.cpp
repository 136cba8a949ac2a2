#include "recording_display.h"

#include "emulated_pc/machine.h"

namespace platform {

bool RecordingDisplay::open() {
    ++timesOpened_;
    open_ = opens_;
    return opens_;
}

void RecordingDisplay::close() {
    ++timesClosed_;
    open_ = false;
}

void RecordingDisplay::present(const Screen& screen) {
    if (keepLastOnly_) {
        shown_.clear();
    }
    shown_.push_back(ShownScreen{screen, Now(), title_});
}

void RecordingDisplay::setTitle(const std::string& title) {
    titles_.push_back(title);
    title_ = title;
}

void RecordingDisplay::poll(KeyQueue& keys) {
    if (!keys.empty()) {
        return;
    }
    if (next_ < script_.size()) {
        keys.push(script_[next_++]);
    }
}

void RecordingDisplay::wait(TimePoint deadline) {
    // A key wait with the script used up ends the program the way a user
    // would.
    if (next_ >= script_.size() && WaitingForKey()) {
        ranOut_ = true;
        RequestQuit();
        return;
    }
    SleepUntil(deadline);
}

} // namespace platform
