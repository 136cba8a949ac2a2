/*
 * Tells the time and waits, on either the host's steady clock or a virtual one that only
 * SleepUntil moves. UseClock picks the kind and restarts virtual time and the waiting total from
 * zero, but leaves the sleep function as it is.
 */
#include "emulated_pc/clock.h"

#include <thread>

namespace platform {
namespace {

ClockKind kind = ClockKind::Real;
TimePoint virtualNow{};
Duration waited{};
RealSleep realSleep = nullptr;

} // namespace

void UseClock(ClockKind newKind) {
    kind = newKind;
    virtualNow = TimePoint{};
    waited = Duration{};
}

ClockKind CurrentClockKind() {
    return kind;
}

TimePoint Now() {
    if (kind == ClockKind::Virtual) {
        return virtualNow;
    }
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SleepUntil(TimePoint deadline) {
    TimePoint start = Now();
    // A deadline already reached adds nothing to the total and cannot move virtual time backwards.
    if (deadline <= start) {
        return;
    }
    waited += deadline - start;
    if (kind == ClockKind::Virtual) {
        virtualNow = deadline;
    } else if (realSleep != nullptr) {
        realSleep(deadline);
    } else {
        std::this_thread::sleep_until(deadline);
    }
}

void UseRealSleep(RealSleep sleep) {
    realSleep = sleep;
}

Duration TimeWaited() {
    return waited;
}

} // namespace platform
