// The BIOS keyboard buffer of the emulated PC: a queue of (character,
// scan code) pairs that the display fills and pc::getch empties. Like the
// BIOS buffer it holds 15 keys and drops new ones when full, so a held key
// cannot pile up minutes of redraws.
#pragma once

#include "common/common.h"

#include <array>

namespace platform {

struct Key {
    byte character; // 0 for an extended key
    byte scanCode;
};

class KeyQueue {
  public:
    static constexpr int kCapacity = 15;

    // Adds a key; false (and the key dropped) when the buffer is full.
    bool push(Key key);
    bool empty() const { return count_ == 0; }
    int size() const { return count_; }
    Key pop();
    void clear() { head_ = count_ = 0; }

  private:
    std::array<Key, kCapacity> keys_{};
    int head_ = 0;
    int count_ = 0;
};

// The one keyboard of the machine.
KeyQueue& Keyboard();

// Ask the program to leave by its normal path: queues Esc at the next poll.
// Safe to call from a signal handler.
void RequestQuit();
// True once after RequestQuit; the machine then queues Esc.
bool TakeQuitRequest();
// The desktop's way to end a program (the window's close button,
// SIGTERM): as RequestQuit, and from then on the machine's waits end at
// once and nothing more is shown, so the program's way out (its fade)
// takes no time. Safe to call from a signal handler.
void RequestQuitAtOnce();
bool QuitAtOnceRequested();
// Power-on: no request of either kind.
void ForgetQuitRequests();

} // namespace platform
