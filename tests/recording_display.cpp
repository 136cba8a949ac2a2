#include "recording_display.h"

#include "emulated_pc/machine.h"
#include "emulated_pc/mouse.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {

bool RecordingDisplay::open() {
    // Counted before the outcome is known, so a refused open counts too.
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

// A display that sends on only the rows a screen says changed must end
// up with the whole screen: those rows put over the screen before give it,
// and the colours stay unless it says they changed.
void RecordingDisplay::checkChangedRows(const Screen& screen) {
    const bool allRows = screen.changed == RowSpan{0, screen.height};
    if (!patchedAny_ || patched_.width != screen.width || patched_.height != screen.height) {
        patchedAny_ = true;
        if (!allRows || !screen.coloursChanged) {
            ADD_FAILURE() << "a screen of a new size, " << screen.width << " x " << screen.height
                          << ", without all its rows and colours";
        }
        patched_ = screen;
        return;
    }
    const auto width = static_cast<std::size_t>(screen.width);
    for (int y = screen.changed.first; y < screen.changed.end; ++y) {
        const auto from = screen.index.begin() + static_cast<std::ptrdiff_t>(y * width);
        std::copy(from, from + static_cast<std::ptrdiff_t>(width),
                  patched_.index.begin() + static_cast<std::ptrdiff_t>(y * width));
    }
    if (screen.coloursChanged) {
        patched_.palette = screen.palette;
    }
    if (patched_.index != screen.index) {
        ADD_FAILURE() << "a row changed outside rows " << screen.changed.first << " to "
                      << screen.changed.end;
        patched_.index = screen.index;
    }
    if (patched_.palette != screen.palette) {
        ADD_FAILURE() << "the colours changed, unsaid";
        patched_.palette = screen.palette;
    }
}

void RecordingDisplay::present(const Screen& screen) {
    checkChangedRows(screen);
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
    // A key is held back while earlier input is unread or a pointer step comes first.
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
        // Multiplying before dividing makes the last move land exactly on the end: 0 to 10 in 4
        // moves gives 2, 5, 7, 10. With no moves, the button is released where it was pressed.
        steps.push_back(MoveTo(x0 + (x1 - x0) * i / moves, y0 + (y1 - y0) * i / moves));
    }
    steps.push_back(Release(0));
    return steps;
}

} // namespace platform
