#!/usr/bin/python3
"""Draws the desktop icon: a VGA monitor of the early 1990s in beige, its
4:3 screen showing a small pixel-art island under a sky, as the viewer
shows a picture at 320 x 200.

    /usr/bin/python3 tools/make_icon.py

Writes share/icons/vistelo-SIZE.png for SIZE 16, 32, 48, 64, 128 and 256
(installed as the hicolor theme's apps/vistelo.png), and for 192 and 512,
the web page's icons as an installed app, with vistelo-maskable-512.png:
the monitor smaller on a black square, inside the circle that a launcher
may cut out of it. Each size is drawn at four times its size and reduced,
the screen's pixels kept square and sharp. Plain arithmetic: the same bytes on every run. Needs Debian's
python3 with Pillow and numpy.
"""

from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw

REPO = Path(__file__).resolve().parent.parent
OUT = REPO / "share" / "icons"
SIZES = [16, 32, 48, 64, 128, 256, 192, 512]
# The maskable icon: the monitor (about 58 x 55 of 64 units) scaled so that
# its corners stay inside the central circle of 80 % of the width that
# launchers keep, on the app's black.
MASKABLE_SIZE = 512
MASKABLE_SCALE = 0.62
MASKABLE_BACKGROUND = (0, 0, 0, 255)

CASE = (214, 205, 180, 255)
CASE_DARK = (150, 141, 118, 255)
BEZEL = (60, 58, 54, 255)


def screen_picture(w, h):
    """The picture on the screen, w x h pixels: sky, sea, an island with a
    green hill and a sun, in a few VGA-like colours."""
    y, x = np.mgrid[0:h, 0:w].astype(float)
    img = np.zeros((h, w, 3), np.uint8)
    sky = y < h * 0.45
    img[sky] = (40, 90, 200)
    img[~sky] = (16, 48, 150)
    # Lighter stripes on the sea.
    img[(~sky) & ((y.astype(int) + x.astype(int) // 3) % 5 == 0)] = (40, 100, 200)
    # The island: an ellipse of sand with a hill on it.
    cx, cy = w * 0.45, h * 0.62
    sand = ((x - cx) / (w * 0.36)) ** 2 + ((y - cy) / (h * 0.16)) ** 2 < 1
    img[sand] = (230, 200, 120)
    hill = ((x - cx) / (w * 0.26)) ** 2 + ((y - cy + h * 0.05) / (h * 0.26)) ** 2 < 1
    img[hill & (y < cy + h * 0.04)] = (40, 160, 60)
    img[hill & (y < cy - h * 0.12) & (x < cx)] = (70, 200, 80)
    sun = (x - w * 0.8) ** 2 + (y - h * 0.18) ** 2 < (min(w, h) * 0.12) ** 2
    img[sun] = (255, 230, 80)
    return img


def draw(size):
    s = size * 4
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    u = s / 64  # drawing unit: the icon is laid out on a 64 x 64 grid
    # Stand and foot.
    d.polygon([(26 * u, 50 * u), (38 * u, 50 * u), (41 * u, 56 * u), (23 * u, 56 * u)], fill=CASE_DARK)
    d.rounded_rectangle([14 * u, 55 * u, 50 * u, 60 * u], radius=2 * u, fill=CASE)
    # The case, its shadow side and the bezel.
    d.rounded_rectangle([3 * u, 6 * u, 61 * u, 52 * u], radius=5 * u, fill=CASE_DARK)
    d.rounded_rectangle([3 * u, 5 * u, 61 * u, 50 * u], radius=5 * u, fill=CASE)
    d.rounded_rectangle([8 * u, 9 * u, 56 * u, 45 * u], radius=3 * u, fill=BEZEL)
    # The 4:3 screen: 44 x 33 units, 320 x 200 pixels shown at 4:3.
    left, top, right, bottom = 10 * u, 11 * u, 54 * u, 43 * u
    sw, sh = int(right - left), int(bottom - top)
    pixels = max(8, size // 4)  # coarse enough that the pixels show
    pic = Image.fromarray(screen_picture(pixels, pixels * 3 // 4))
    pic = pic.resize((sw, sh), Image.NEAREST).convert("RGBA")
    im.paste(pic, (int(left), int(top)))
    # Power light.
    d.ellipse([51 * u, 46.5 * u, 53 * u, 48.5 * u], fill=(80, 220, 80, 255))
    return im.resize((size, size), Image.LANCZOS)


def draw_maskable(size):
    inner = round(size * MASKABLE_SCALE)
    im = Image.new("RGBA", (size, size), MASKABLE_BACKGROUND)
    monitor = draw(inner)
    at = (size - inner) // 2
    im.alpha_composite(monitor, (at, at))
    return im.convert("RGB")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        draw(size).save(OUT / f"vistelo-{size}.png", optimize=True)
    draw_maskable(MASKABLE_SIZE).save(OUT / f"vistelo-maskable-{MASKABLE_SIZE}.png", optimize=True)


if __name__ == "__main__":
    main()
