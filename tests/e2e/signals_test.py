#!/usr/bin/python3
"""The built viewer in a window under Xvfb, ended by SIGINT, SIGTERM or SIGHUP
during the fade-in, while it waits for a key, or during the fade-out: each
time it must leave by its Esc path, exit with code 0, be gone, and leave no
window behind. After SIGINT and SIGHUP the fades run to their end; SIGTERM,
the desktop's way to close a program, ends it at once. SIGINT while waiting
for a key is window_test.py's case.

Usage: signals_test.py VISTELO PICTURE.pcx
Exits 0 when all is well, 1 on a failure, 77 when Xvfb, xdotool or
ImageMagick are missing.
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (SKIPPED, Failure, Picture, Xvfb, compare, expect_clean_exit, expect_view,
                         start, tools_at_hand)

FADE_SECONDS = 3.1  # 31 steps of 100 ms


def fading_in(x11, window, picture):
    """True while the window does not yet show the picture at full colour."""
    shot = x11.screenshot()
    return bool(compare(shot, x11.geometry(window), picture.screen(0, 0, 1)))


def end_by_signal(x11, vistelo, path, picture, signum, moment):
    what = f"{signal.Signals(signum).name} {moment}"
    title = os.path.basename(path)
    process = start(x11, vistelo, path)
    try:
        window = x11.window(title)
        shown = time.monotonic()
        if moment == "during the fade-in":
            time.sleep(0.3)
            if not fading_in(x11, window, picture):
                raise Failure(f"{what}: the fade-in was over before the signal could be sent")
            # The rest of the fade-in, then the fade-out.
            least = 3.0 + max(0.0, FADE_SECONDS - (time.monotonic() - shown)) - 0.5
        elif moment == "waiting for a key":
            expect_view(x11, window, picture, f"{what}: before the signal", 0, 0, 1)
            least = 3.0
        else:  # during the fade-out
            expect_view(x11, window, picture, f"{what}: before Esc", 0, 0, 1)
            x11.run("xdotool", "windowfocus", "--sync", window)
            x11.run("xdotool", "key", "Escape")
            time.sleep(1.0)
            least = 1.5  # what is left of the fade-out
        most = None
        if signum == signal.SIGTERM:
            least, most = 0.0, 1.0
        sent = time.monotonic()
        process.send_signal(signum)
        expect_clean_exit(x11, process, title, what, sent, least, most)
        try:
            os.kill(process.pid, 0)
            raise Failure(f"{what}: the process is still there")
        except ProcessLookupError:
            pass
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    vistelo, picture_path = sys.argv[1:]
    if not tools_at_hand():
        return SKIPPED
    picture = Picture(picture_path)
    cases = [(signal.SIGINT, "during the fade-in"), (signal.SIGTERM, "during the fade-in"),
             (signal.SIGHUP, "during the fade-in"), (signal.SIGTERM, "waiting for a key"),
             (signal.SIGHUP, "waiting for a key"), (signal.SIGINT, "during the fade-out"),
             (signal.SIGTERM, "during the fade-out")]
    failures = []
    with Xvfb() as x11:
        for signum, moment in cases:
            try:
                end_by_signal(x11, vistelo, picture_path, picture, signum, moment)
            except Failure as failure:
                failures.append(str(failure))
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
