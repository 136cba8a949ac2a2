#include "recording_display.h"

#include "emulated_pc/machine.h"
#include "emulated_pc/mouse.h"

namespace platform {

bool RecordingDisplay::open() {
    ++timesOpened_;
    open_ = opens_;
    if (open_ && mouse_) {
        AttachMouse(true);
    }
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
    if (!keys.empty() || MouseInputUnread() || DroppedFileWaiting() || next_ >= script_.size() ||
        script_[next_].kind != ScriptStep::kKey) {
        return;
    }
    keys.push(script_[next_++].key);
}

bool RecordingDisplay::playPointerStep() {
    if (next_ >= script_.size() || script_[next_].kind == ScriptStep::kKey || MouseInputUnread() ||
        DroppedFileWaiting()) {
        return false;
    }
    const ScriptStep& step = script_[next_++];
    switch (step.kind) {
    case ScriptStep::kMove:
        MouseMovedTo(step.a, step.b);
        break;
    case ScriptStep::kButton:
        MouseButton(step.a, step.b != 0);
        break;
    case ScriptStep::kWheel:
        MouseWheel(step.a);
        break;
    case ScriptStep::kDrop:
        for (const std::string& path : step.paths) {
            DropFile(path);
        }
        break;
    case ScriptStep::kResize:
        capacity_ = ScreenCapacity{step.a, step.b};
        break;
    case ScriptStep::kKey:
        break;
    }
    return true;
}

void RecordingDisplay::wait(TimePoint deadline) {
    // What the pointer does comes while the program waits for input, and
    // ends the wait as a real display's does.
    if (WaitingForKey() && playPointerStep()) {
        return;
    }
    // A key wait with the script used up ends the program the way a user
    // would.
    if (next_ >= script_.size() && WaitingForKey()) {
        ranOut_ = true;
        RequestQuit();
        return;
    }
    SleepUntil(deadline);
}

std::vector<ScriptStep> Drag(int x0, int y0, int x1, int y1, int moves) {
    std::vector<ScriptStep> steps{MoveTo(x0, y0), Press(0)};
    for (int i = 1; i <= moves; ++i) {
        steps.push_back(MoveTo(x0 + (x1 - x0) * i / moves, y0 + (y1 - y0) * i / moves));
    }
    steps.push_back(Release(0));
    return steps;
}

} // namespace platform
