// The tests' display: it types keys from a script, one whenever the
// keyboard buffer is empty, and keeps every screen shown with the time it
// was shown at. Waiting moves the clock (virtual in tests) to the deadline.
#pragma once

#include "emulated_pc/display.h"

#include <string>
#include <vector>

namespace platform {

struct ShownScreen {
    Screen screen;
    TimePoint at;
    std::string title; // the title it was shown under
};

// Keys as the keyboard gives them.
constexpr Key CharacterKey(char c) {
    return Key{static_cast<byte>(c), 0};
}
constexpr Key ExtendedKey(byte scanCode) {
    return Key{0, scanCode};
}
constexpr Key kEscKey{27, 0x01};

// One step of a script: a key, or what the pointing device does.
struct ScriptStep {
    enum Kind { kKey, kMove, kButton, kWheel, kDrop, kResize } kind;
    Key key{};
    int a = 0, b = 0;               // x and y; button and down; clicks; width and height
    std::vector<std::string> paths; // files dropped on the window together
    ScriptStep(Key k) : kind(kKey), key(k) {}
    ScriptStep(Kind k, int first, int second) : kind(k), a(first), b(second) {}
};
inline ScriptStep MoveTo(int x, int y) {
    return ScriptStep(ScriptStep::kMove, x, y);
}
inline ScriptStep Press(int button = 0) {
    return ScriptStep(ScriptStep::kButton, button, 1);
}
inline ScriptStep Release(int button = 0) {
    return ScriptStep(ScriptStep::kButton, button, 0);
}
inline ScriptStep Wheel(int clicks) {
    return ScriptStep(ScriptStep::kWheel, clicks, 0);
}
inline ScriptStep DropOn(std::vector<std::string> paths) {
    ScriptStep step(ScriptStep::kDrop, 0, 0);
    step.paths = std::move(paths);
    return step;
}
// The display comes to show `width` x `height` (a window resized).
inline ScriptStep ResizeTo(int width, int height) {
    return ScriptStep(ScriptStep::kResize, width, height);
}
// A drag with the left button from (x0, y0) to (x1, y1) in `moves` moves.
std::vector<ScriptStep> Drag(int x0, int y0, int x1, int y1, int moves = 1);

class RecordingDisplay : public Display {
  public:
    explicit RecordingDisplay(std::vector<Key> script = {}, bool opens = true)
        : script_(script.begin(), script.end()), opens_(opens) {}
    // A display with a mouse: the steps are given in order, each once the
    // program has taken the one before (the keyboard buffer empty and the
    // mouse read); the pointer's steps only while the program waits for
    // input, as a user's hand moves once the picture is up.
    RecordingDisplay(std::vector<ScriptStep> script, bool opens, bool mouse)
        : script_(std::move(script)), opens_(opens), mouse_(mouse) {}

    bool open() override;
    void close() override;
    void present(const Screen& screen) override;
    void poll(KeyQueue& keys) override;
    void wait(TimePoint deadline) override;
    void setTitle(const std::string& title) override;
    bool coversStandardError() const override { return coversErrors_; }
    ScreenCapacity capacity() const override { return capacity_; }
    // What it says it can show (mode 13h's screen unless told).
    void setCapacity(int width, int height) { capacity_ = ScreenCapacity{width, height}; }
    void setCapacity(ScreenCapacity capacity) { capacity_ = capacity; }
    std::string error() const override { return opens_ ? "" : "the test display refused"; }
    // The name its choices are kept under (none unless told).
    std::string settingsName() const override { return settingsName_; }
    void keepSettingsAs(std::string name) { settingsName_ = std::move(name); }

    bool isOpen() const { return open_; }
    int timesOpened() const { return timesOpened_; }
    int timesClosed() const { return timesClosed_; }
    const std::vector<ShownScreen>& shown() const { return shown_; }
    // True if the program waited for a key after the script ended (it was
    // then given Esc).
    bool ranOutOfKeys() const { return ranOut_; }
    // Keep only the last screen shown (long runs).
    void keepLastOnly() { keepLastOnly_ = true; }
    // Every title given, in order, and the one given last.
    const std::vector<std::string>& titles() const { return titles_; }
    const std::string& title() const { return title_; }
    // Say that standard error would land on this display's screen.
    void coverStandardError() { coversErrors_ = true; }

  private:
    bool playPointerStep();
    void checkChangedRows(const Screen& screen);

    std::vector<ScriptStep> script_;
    std::size_t next_ = 0;
    bool opens_;
    bool mouse_ = false;
    bool open_ = false;
    int timesOpened_ = 0;
    int timesClosed_ = 0;
    bool ranOut_ = false;
    bool keepLastOnly_ = false;
    std::vector<ShownScreen> shown_;
    Screen patched_; // the screens' changed rows put together
    bool patchedAny_ = false;
    std::vector<std::string> titles_;
    std::string title_;
    bool coversErrors_ = false;
    ScreenCapacity capacity_;
    std::string settingsName_;
};

} // namespace platform
