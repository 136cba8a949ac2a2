"""The window of one run of the viewer, screenshotted under Xvfb once its
fade-in is over; shared by the scripts that take the README's pictures."""

import os
import subprocess
import sys
import time

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from window_test import Xvfb  # noqa: E402,F401


def take_window_shot(x11, vistelo, arguments, picture, output, config):
    """Runs VISTELO ARGUMENTS PICTURE with its choices kept in CONFIG (so
    none come from, or go to, the user's own), saves the window to OUTPUT
    and leaves with Esc."""
    env = dict(x11.env, XDG_CONFIG_HOME=config)
    process = subprocess.Popen([vistelo, *arguments, picture], env=env, stdin=subprocess.DEVNULL)
    try:
        window = x11.window(os.path.basename(picture))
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
