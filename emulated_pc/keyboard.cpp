/*
 * Keeps the machine's one key queue, a ring buffer, and two quit flags: taking a quit request
 * clears it, while quit-at-once stays set until ForgetQuitRequests.
 */
#include "emulated_pc/keyboard.h"

#include <csignal>

namespace platform {
namespace {

KeyQueue keyboard;
volatile std::sig_atomic_t quitRequested = 0;
volatile std::sig_atomic_t quitAtOnce = 0;

} // namespace

bool KeyQueue::push(Key key) {
    if (count_ == kCapacity) {
        return false;
    }
    // With head_ 13 and count_ 4 the key goes to slot 2.
    keys_[(head_ + count_) % kCapacity] = key;
    ++count_;
    return true;
}

// Needs a non-empty queue; count_ is not checked here.
Key KeyQueue::pop() {
    Key key = keys_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
}

KeyQueue& Keyboard() {
    return keyboard;
}

void RequestQuit() {
    quitRequested = 1;
}

void RequestQuitAtOnce() {
    quitAtOnce = 1;
    quitRequested = 1;
}

bool QuitAtOnceRequested() {
    return quitAtOnce != 0;
}

void ForgetQuitRequests() {
    quitAtOnce = 0;
    quitRequested = 0;
}

bool TakeQuitRequest() {
    if (quitRequested == 0) {
        return false;
    }
    quitRequested = 0;
    return true;
}

} // namespace platform
