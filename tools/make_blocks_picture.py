#!/usr/bin/python3
"""Writes tests/data/blocks.pcx with Pillow: a 640 x 400, 256-colour picture
of 8 x 5 flat blocks, 80 pixels square, block (i, j) in colour 1 + j * 8 + i
(colour 0 is black and not used). The colours' components are not multiples
of 4, so a test sees how 8-bit PCX colours reach the 6-bit DAC and back.
Flat blocks let a test read colours on a scaled screen without caring
where exactly the scaling puts the block edges.

    /usr/bin/python3 tools/make_blocks_picture.py
"""
import os

from PIL import Image

BLOCK = 80
COLUMNS, ROWS = 8, 5


def block_colour(index):
    """Component values spread over 0..255, each 3 above a multiple of 4."""
    r = (index * 53) % 64
    g = (index * 29 + 20) % 64
    b = (index * 17 + 40) % 64
    return [r * 4 + 3, g * 4 + 3, b * 4 + 3]


def main():
    palette = [0, 0, 0]
    for index in range(1, 256):
        palette += block_colour(index)
    image = Image.new("P", (COLUMNS * BLOCK, ROWS * BLOCK))
    image.putpalette(palette)
    pixels = image.load()
    for y in range(ROWS * BLOCK):
        for x in range(COLUMNS * BLOCK):
            pixels[x, y] = 1 + (y // BLOCK) * COLUMNS + x // BLOCK
    here = os.path.dirname(os.path.abspath(__file__))
    image.save(os.path.join(here, "..", "tests", "data", "blocks.pcx"))


if __name__ == "__main__":
    main()
