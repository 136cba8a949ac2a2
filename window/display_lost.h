// A window system that goes away under a running window (the session
// ends, the X server is killed) ends the run at once: one line on standard
// error and exit code 1.
#pragma once

namespace platform {

// After SDL's video has started: on X11, Xlib's fatal-error handler is
// replaced by one that says so and ends the process without running its
// exit handlers. Xlib's own prints its English line and calls exit(),
// whose handlers close the window through the lost connection, and SDL
// then waits for an answer that never comes, spinning.
void EndTheRunWhenTheDisplayIsLost();

} // namespace platform
