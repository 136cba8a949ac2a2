// The one clock of the emulated PC. `delay`, the retrace and the key wait
// all read it. In the program it is the host's steady clock and waiting
// sleeps; in tests it is virtual: time stands still until something waits,
// and a wait moves it on at once, so a 3-second fade costs no real time.
#pragma once

#include <chrono>

namespace platform {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

enum class ClockKind { Real, Virtual };

void UseClock(ClockKind kind);
ClockKind CurrentClockKind();
TimePoint Now();

// Sleeps (real) or advances time (virtual) until `deadline`.
void SleepUntil(TimePoint deadline);

// How the real clock sleeps. By default the thread sleeps; a host whose
// thread must not block (a browser page, whose event loop must run while
// the program waits) gives its own way. Null puts the default back.
using RealSleep = void (*)(TimePoint deadline);
void UseRealSleep(RealSleep sleep);

// Total time spent in SleepUntil since UseClock, for tests.
Duration TimeWaited();

} // namespace platform
