#!/usr/bin/python3
"""The window in the SVGA modes, end to end under Xvfb: a 1024 x 768 picture
shown pixel for pixel in mode 105h (--modo 1024x768), `m` on to mode 107h
(the window grows to 1280 x 1024), then, in a smaller window, to the
window's own mode (its area, 1:1), which follows the window when it is
resized, and from there back to mode 13h.

Usage: window_modes_test.py VISTELO
Exits 0 when all is well, 1 on a failure (screenshots of it are left in the
working directory), 77 when Xvfb, xdotool or ImageMagick are missing.
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import (SKIPPED, Failure, Picture, Xvfb, expect_clean_exit,  # noqa: E402
                         expect_view, tools_at_hand)

TEXT_ROW = 16  # the 8 x 16 status row at the bottom of the SVGA modes
TEXT_CELLS = 12


def make_picture(folder):
    """A 1024 x 768 picture whose every pixel differs from its neighbours,
    in 256 colours that 6 bits could not tell apart (so a DAC left at 6
    bits shows)."""
    y, x = np.mgrid[0:768, 0:1024]
    pixels = ((x * 7 + y * 13 + (x // 3) * (y // 5)) % 256).astype(np.uint8)
    image = Image.fromarray(pixels, "P")
    palette = []
    for i in range(256):
        palette += [(i * 37 + 1) % 256, (255 - i) | 1, (i * 11 + 2) % 256]
    image.putpalette(palette)
    path = os.path.join(folder, "big1024.pcx")
    image.save(path)
    return path, pixels, np.array(palette, dtype=np.uint8).reshape(256, 3)


def expect_one_to_one(x11, window, colours, background, what, width, height, timeout=15):
    """Waits until the window shows a screen of width x height pixel for
    pixel, centred, black around: `colours` (the picture's) at its top left,
    `background` where the picture does not reach."""
    end = time.monotonic() + timeout
    while True:
        wx, wy, ww, wh = x11.geometry(window)
        shot = x11.screenshot()[wy:wy + wh, wx:wx + ww]
        left, top = (ww - width) // 2, (wh - height) // 2
        seen = shot[top:top + height, left:left + width].astype(int)
        expected = np.zeros((height, width, 3), dtype=int)
        expected[:, :] = background
        h = min(height, colours.shape[0])
        w = min(width, colours.shape[1])
        expected[:h, :w] = colours[:h, :w]
        differs = np.any(seen != expected, axis=2) if seen.shape == expected.shape else None
        if differs is not None:
            # The status row: the last whole text row (700 lines hold 43).
            text_top = (height // TEXT_ROW - 1) * TEXT_ROW
            differs[text_top:text_top + TEXT_ROW, : 8 * TEXT_CELLS] = False
            outside = shot.copy()
            outside[top:top + height, left:left + width] = 0
            if not differs.any() and not outside.any():
                print(f"ok: {what}: {width} x {height} pixel for pixel in the {ww} x {wh} window")
                return
        if time.monotonic() > end:
            name = "window_modes_failure_" + "".join(c if c.isalnum() else "_" for c in what) + ".png"
            Image.fromarray(shot).save(name)
            count = "?" if differs is None else int(differs.sum())
            raise Failure(f"{what}: {count} pixels differ (screenshot {name})")
        time.sleep(0.2)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 1
    vistelo = sys.argv[1]
    if not tools_at_hand():
        return SKIPPED
    try:
        with tempfile.TemporaryDirectory() as folder, Xvfb() as x11:
            path, pixels, palette = make_picture(folder)
            colours = palette[pixels]
            process = subprocess.Popen([vistelo, "--modo", "1024x768", path], env=x11.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
            try:
                window = x11.window("big1024.pcx")
                wx, wy, ww, wh = x11.geometry(window)
                x11.run("xdotool", "mousemove", str(wx + ww - 2), str(wy + 2))
                x11.run("xdotool", "windowfocus", window)
                # The picture has no black and uses every entry: round it, the
                # screen takes its darkest colour.
                darkest = palette[int(np.argmin((palette.astype(int) ** 2).sum(axis=1)))]
                expect_one_to_one(x11, window, colours, darkest, "mode 105h", 1024, 768)
                # The modes the monitor can show are listed: 107h next, for
                # which the window grows to 1280 x 1024.
                x11.run("xdotool", "key", "m")
                expect_one_to_one(x11, window, colours, darkest, "mode 107h", 1280, 1024)
                grown = x11.geometry(window)[2:]
                if grown != (1280, 1024):
                    raise Failure(f"mode 107h: the window is {grown[0]} x {grown[1]}")
                # A smaller window, then m: the window's own mode, its area.
                x11.run("xdotool", "windowsize", "--sync", window, "1100", "800")
                x11.run("xdotool", "key", "m")
                expect_one_to_one(x11, window, colours, darkest, "the window's own mode",
                                  1100, 800)
                # Resized in its own mode, the screen follows at once.
                x11.run("xdotool", "windowsize", "--sync", window, "1000", "700")
                expect_one_to_one(x11, window, colours, darkest,
                                  "the own mode of the window resized", 1000, 700)
                x11.run("xdotool", "key", "m")
                expect_view(x11, window, Picture(path), "m back to mode 13h", 0, 0, 1)
                pressed = time.monotonic()
                x11.run("xdotool", "key", "Escape")
                expect_clean_exit(x11, process, "big1024.pcx", "Esc", pressed, 3.0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
