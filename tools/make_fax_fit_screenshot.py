#!/usr/bin/python3
"""Takes docs/window-fax-fitted.png again: a 1728 x 2200 fax page of
typed text (1 bit a pixel, drawn with Pillow), seen whole with --ajustar in
the window's own mode at its opening size, under Xvfb.

Usage: tools/make_fax_fit_screenshot.py VISTELO [OUTPUT.png]
"""

import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from window_test import Xvfb  # noqa: E402

TEXT = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
        "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
        "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo "
        "consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse "
        "cillum dolore eu fugiat nulla pariatur. ")


def fax_page(path):
    """A page at fax resolution (about 200 dots an inch): a heading, then
    lines of 10-point text, black on white."""
    page = Image.new("1", (1728, 2200), 1)
    draw = ImageDraw.Draw(page)
    fonts = "/usr/share/fonts/truetype/dejavu/"
    heading = ImageFont.truetype(fonts + "DejaVuSans-Bold.ttf", 48)
    body = ImageFont.truetype(fonts + "DejaVuSerif.ttf", 28)
    draw.text((120, 110), "FAX  -  page 1 of 1", font=heading, fill=0)
    draw.line((120, 180, 1608, 180), fill=0, width=4)
    words = (TEXT * 12).split()
    y = 230
    line = ""
    while words and y < 2100:
        word = words.pop(0)
        if draw.textlength(line + " " + word, font=body) > 1488:
            draw.text((120, y), line, font=body, fill=0)
            y += 40
            line = word
        else:
            line = (line + " " + word).strip()
    page.save(path)


def main():
    vistelo = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "docs",
                                                                "window-fax-fitted.png")
    with tempfile.TemporaryDirectory() as folder, Xvfb() as x11:
        picture = os.path.join(folder, "fax.pcx")
        fax_page(picture)
        env = dict(x11.env, XDG_CONFIG_HOME=folder)  # no choices kept from elsewhere
        process = subprocess.Popen([vistelo, "--ajustar", "--modo", "tela", picture], env=env,
                                   stdin=subprocess.DEVNULL)
        try:
            window = x11.window("fax.pcx")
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
