#!/usr/bin/python3
"""Writes tests/data/e2e/window_blocks.pcx, the picture the end-to-end window
test shows: 1000 x 600 pixels of flat 25 x 25 blocks, neighbours always in
different colours, so that panning by 5 pixels and shrinking by 2 both change
what the window shows. Written by Pillow, a PCX writer of its own.

Every palette colour is distinct at the VGA's 6 bits per component, and the
two low bits the VGA drops are set to varied values, so that a viewer which
does not drop them shows the wrong colours.

Usage: make_window_test_picture.py   (run from anywhere)
"""

import pathlib
import random

from PIL import Image

WIDTH, HEIGHT, BLOCK = 1000, 600, 25
REPO = pathlib.Path(__file__).resolve().parent.parent
OUT = REPO / "tests" / "data" / "e2e" / "window_blocks.pcx"


def palette():
    rng = random.Random(13)
    seen = set()
    entries = []
    while len(entries) < 256:
        six = tuple(rng.randrange(8, 64) for _ in range(3))
        if six in seen:
            continue
        seen.add(six)
        entries.append(tuple(v * 4 + rng.randrange(4) for v in six))
    return entries


def main():
    image = Image.new("P", (WIDTH, HEIGHT))
    pixels = image.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # Steps of 11 across and 29 down (mod 256) never repeat a colour
            # next to itself.
            pixels[x, y] = (x // BLOCK * 11 + y // BLOCK * 29) % 256
    image.putpalette([c for entry in palette() for c in entry])
    OUT.parent.mkdir(parents=True, exist_ok=True)
    image.save(OUT)
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
