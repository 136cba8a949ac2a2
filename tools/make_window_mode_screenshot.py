#!/usr/bin/python3
"""Takes docs/window-640x480.png again: the bundled sample cut to a 640 x
480 picture, seen whole in VESA mode 101h (--modo 640x480) in the window at
its opening size, under Xvfb.

Usage: tools/make_window_mode_screenshot.py VISTELO [OUTPUT.png]
"""

import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from window_test import Xvfb  # noqa: E402


def main():
    vistelo = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "docs",
                                                                "window-640x480.png")
    with tempfile.TemporaryDirectory() as folder, Xvfb() as x11:
        sample = Image.open(os.path.join(HERE, "..", "examples", "sample.pcx"))
        picture = os.path.join(folder, "island640x480.pcx")
        sample.crop((160, 60, 800, 540)).save(picture)
        process = subprocess.Popen([vistelo, "--modo", "640x480", picture], env=x11.env,
                                   stdin=subprocess.DEVNULL)
        try:
            window = x11.window("island640x480.pcx")
            x, y, w, h = x11.geometry(window)
            time.sleep(5)  # the fade-in
            shot = Image.fromarray(x11.screenshot()).crop((x, y, x + w, y + h))
            if len(shot.getcolors(257) or []) <= 256:  # a 256-colour screen: kept exactly
                shot = shot.quantize(colors=256, method=Image.Quantize.MAXCOVERAGE)
            shot.save(output, optimize=True)
            print(f"{output}: {w} x {h}")
            x11.run("xdotool", "key", "--window", window, "Escape")
            process.wait(timeout=20)
        finally:
            if process.poll() is None:
                process.kill()


if __name__ == "__main__":
    main()
