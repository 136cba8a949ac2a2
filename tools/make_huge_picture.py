#!/usr/bin/python3
"""Writes a PCX picture of the largest size a header can describe with
positive extents, 32766 x 32767 pixels in 256 colours (1 GiB of pixels),
without holding it in memory: 64 different lines, repeated.

    /usr/bin/python3 tools/make_huge_picture.py OUT.pcx [runs|mixed]

runs:  every line bands of runs of 63 (about 35 MB of file);
mixed: every line stretches of 40 literals between runs of 40, about half
       a byte of file a pixel (about 600 MB).
Each line is encoded on its own, as common writers do, and the 256-colour
palette follows the data. Used by the thumbnailer's memory test and its
benchmark.
"""

import struct
import sys

WIDTH, HEIGHT = 32766, 32767


def header():
    h = bytearray(128)
    h[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<4h", h, 4, 0, 0, WIDTH - 1, HEIGHT - 1)
    struct.pack_into("<2h", h, 12, 72, 72)
    h[65] = 1
    struct.pack_into("<2h", h, 66, WIDTH, 1)
    return bytes(h)


def encode(line):
    out = bytearray()
    i = 0
    while i < len(line):
        v = line[i]
        n = 1
        while i + n < len(line) and line[i + n] == v and n < 63:
            n += 1
        if n > 1 or v >= 0xC0:
            out.append(0xC0 | n)
        out.append(v)
        i += n
    return bytes(out)


def line(kind, k):
    """Line k of the 64: a diagonal pattern of bands, so that the picture
    has something to average."""
    pixels = bytearray(WIDTH)
    for x in range(WIDTH):
        band = (x // 63 + k) if kind == "runs" else (x // 80 + k)
        if kind == "mixed" and x % 80 < 40:
            pixels[x] = (x * 7 + k) % 0xC0  # neighbours differ: literals
        else:
            pixels[x] = band * 37 % 256
    return encode(pixels)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    kind = sys.argv[2] if len(sys.argv) == 3 else "runs"
    lines = [line(kind, k) for k in range(64)]
    with open(sys.argv[1], "wb") as f:
        f.write(header())
        for y in range(HEIGHT):
            f.write(lines[(y // 512) % 64])  # 512 lines alike, then the next
        f.write(bytes([12]) + bytes((i * 5 + c * 80) % 256 for i in range(256) for c in range(3)))


if __name__ == "__main__":
    main()
