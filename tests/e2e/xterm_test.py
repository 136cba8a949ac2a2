#!/usr/bin/python3
"""The terminal display in a real xterm with its VT340 emulation, end to end:
under Xvfb, xterm answers the display's questions, the picture comes as a
sixel image, and the screenshot shows one-pixel stripes at the terminal's
real pixels (half blocks could not draw them); Esc gives the shell its
terminal back with no image left and its settings as they were. With
--kitty, the same in kitty (Mesa's software GL), through its own graphics
protocol: the frame comes at the pixels it takes, placed without a box of
cells, so kitty shows it pixel for pixel too.

Usage: xterm_test.py [--kitty] VISTELO [SCREENSHOT.png]
With SCREENSHOT, shows the sample picture instead in a larger xterm and
saves the window there (the README's picture).
Exits 0 when all is well, 1 on a failure, 77 when Xvfb, the terminal,
xdotool or ImageMagick are missing (or kitty does not start).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from io import BytesIO

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import Failure, Xvfb as WindowXvfb  # noqa: E402

RED, BLUE = (255, 0, 0), (0, 0, 255)


class Skipped(Exception):
    pass


class Xvfb(WindowXvfb):
    """The window tests' X server, with nothing of the user's own terminal
    (its colours, a forced way of drawing) in the terminal's environment."""

    def __enter__(self):
        super().__enter__()
        for name in ("COLORTERM", "VISTELO_TERMINAL_GRAPHICS"):
            self.env.pop(name, None)
        return self

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)

    def window(self, name, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = self.run("xdotool", "search", "--onlyvisible", "--class", name).stdout.split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise Skipped(f"no {name} window appeared")

    def shot(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        g = dict(line.split("=", 1) for line in out.split())
        x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        shot = subprocess.run(["import", "-window", "root", "png:-"], env=self.env,
                              capture_output=True, timeout=30, check=True)
        return Image.open(BytesIO(shot.stdout)).convert("RGB").crop((x, y, x + w, y + h))


def wait_for(path, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path):
            time.sleep(0.2)
            return True
        time.sleep(0.1)
    return False


def stripes(path):
    """320 x 200, one-pixel columns of red and blue."""
    image = Image.new("P", (320, 200))
    image.putpalette([*RED, *BLUE] + [0] * (254 * 3))
    image.putdata([x % 2 for _ in range(200) for x in range(320)])
    image.save(path)


def start_terminal(x, kitty, vistelo, picture, work, *options):
    script = (f"stty -g >{work}/before; VISTELO_DISPLAY=tty {vistelo} {picture} 2>{work}/stderr;"
              f" echo $? >{work}/status.part; stty -g >{work}/after; mv {work}/status.part {work}/status;"
              f" echo back at the shell; sleep 120")
    if kitty:
        command = ["kitty", "--config", "NONE", "-o", "font_size=10", "-o", "background=black",
                   "sh", "-c", script]
        env = dict(x.env, LIBGL_ALWAYS_SOFTWARE="1")
    else:
        command = ["xterm", "-ti", "vt340", *options, "-e", "sh", "-c", script]
        env = x.env
    return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check_stripes(x, kitty, vistelo, work):
    picture = os.path.join(work, "stripes.pcx")
    stripes(picture)
    term = start_terminal(x, kitty, vistelo, picture, work, "-geometry", "80x24")
    try:
        window = x.window("kitty" if kitty else "xterm")
        time.sleep(4.5)  # past the fade-in
        shot = np.asarray(x.shot(window))
        red = np.all(shot == RED, axis=2)
        blue = np.all(shot == BLUE, axis=2)
        ys, xs = np.nonzero(red | blue)
        if len(xs) == 0:
            Image.fromarray(shot).save("xterm-stripes-failed.png")
            raise Failure("no stripes on the screen")
        left, right, top, bottom = xs.min(), xs.max(), ys.min(), ys.max()
        width, height = right - left + 1, bottom - top + 1
        # xterm's 80 x 24 cells of 6 x 13 (and kitty's first window): the
        # screen at 1:1, its 192 picture rows 230 tall.
        if width != 320 or height != 230:
            Image.fromarray(shot).save("xterm-stripes-failed.png")
            raise Failure(f"the picture is {width} x {height} pixels, not 320 x 230")
        area = shot[top:bottom + 1, left:right + 1]
        want = np.zeros_like(area)
        want[:, 0::2] = RED
        want[:, 1::2] = BLUE
        wrong = int(np.any(area != want, axis=2).sum())
        if wrong:
            Image.fromarray(shot).save("xterm-stripes-failed.png")
            raise Failure(f"{wrong} pixels of the stripes are not at the real pixels")
        x.run("xdotool", "windowfocus", "--sync", window)
        x.run("xdotool", "key", "Escape")  # typed, not sent: xterm ignores sent events
        if not wait_for(os.path.join(work, "status"), 15):
            raise Failure("vistelo did not end after Esc")
        time.sleep(0.5)
        after = np.asarray(x.shot(window))
        left_over = int((np.all(after == RED, axis=2) | np.all(after == BLUE, axis=2)).sum())
        problems = []
        if left_over:
            Image.fromarray(after).save("xterm-after-failed.png")
            problems.append(f"{left_over} pixels of the picture left after Esc")
        status = open(os.path.join(work, "status")).read().strip()
        if status != "0":
            problems.append(f"exit status {status}")
        if open(os.path.join(work, "before")).read() != open(os.path.join(work, "after")).read():
            problems.append("the terminal's settings changed")
        errors = open(os.path.join(work, "stderr")).read()
        if errors:
            problems.append(f"standard error: {errors!r}")
        if problems:
            raise Failure("; ".join(problems))
    finally:
        term.kill()
        term.wait()


def screenshot_sample(x, vistelo, work, out):
    sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../examples/sample.pcx")
    term = start_terminal(x, False, vistelo, os.path.abspath(sample), work, "-fa",
                          "DejaVu Sans Mono", "-fs", "11", "-geometry", "96x32", "-bg", "black",
                          "-fg", "grey80")
    try:
        window = x.window("xterm")
        time.sleep(5)
        x.shot(window).save(out)
    finally:
        term.kill()
        term.wait()


def main():
    arguments = sys.argv[1:]
    kitty = arguments[:1] == ["--kitty"]
    arguments = arguments[1:] if kitty else arguments
    if len(arguments) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    for tool in ("Xvfb", "kitty" if kitty else "xterm", "xdotool", "import"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing: skipped", file=sys.stderr)
            return 77
    vistelo = os.path.abspath(arguments[0])
    with tempfile.TemporaryDirectory() as work, Xvfb() as x:
        try:
            if len(arguments) == 2:
                screenshot_sample(x, vistelo, work, arguments[1])
            else:
                check_stripes(x, kitty, vistelo, work)
        except Skipped as skipped:
            print(f"skipped: {skipped}", file=sys.stderr)
            return 77
        except Failure as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
