#!/usr/bin/python3
"""Takes docs/window-fax-fitted.png again: a 1728 x 2200 fax page of
typed text (1 bit a pixel, drawn with Pillow), seen whole with --ajustar in
the window's own mode at its opening size, under Xvfb.

Usage: tools/make_fax_fit_screenshot.py VISTELO [OUTPUT.png]
"""

import os
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

from window_shot import HERE, Xvfb, take_window_shot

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
        take_window_shot(x11, vistelo, ["--ajustar", "--modo", "tela"], picture, output, folder)


if __name__ == "__main__":
    main()
