#!/usr/bin/python3
"""Takes docs/window-640x480.png again: the bundled sample cut to a 640 x
480 picture, seen whole in VESA mode 101h (--modo 640x480) in the window at
its opening size, under Xvfb.

Usage: tools/make_window_mode_screenshot.py VISTELO [OUTPUT.png]
"""

import os
import sys
import tempfile

from PIL import Image

from window_shot import HERE, Xvfb, take_window_shot


def main():
    vistelo = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "docs",
                                                                "window-640x480.png")
    with tempfile.TemporaryDirectory() as folder, Xvfb() as x11:
        sample = Image.open(os.path.join(HERE, "..", "examples", "sample.pcx"))
        picture = os.path.join(folder, "island640x480.pcx")
        sample.crop((160, 60, 800, 540)).save(picture)
        take_window_shot(x11, vistelo, ["--modo", "640x480"], picture, output, folder)


if __name__ == "__main__":
    main()
