#!/usr/bin/python3
"""Draws examples/sample.pcx, the picture the viewer shows when it is given
no file: a made-up island map, 960 x 600 in 256 colours.

    /usr/bin/python3 tools/make_sample.py [--preview out.png]

The land is fractal noise shaded by height and lit from the north-west; over
it lie a lettered grid (columns A-H, rows 1-5, one square every 120 pixels),
the pixel position of every grid crossing, named places, a compass, a title
and a chart of the whole palette. It is drawn for the viewer's shrink
factors: at factor 3 the picture fills the 320 x 200 screen exactly, grid
lines are 3 pixels wide and the square names are 24-pixel letters, so both
survive the shrink; the small labels are for panning at factor 1. Colour 0
is black, as is the screen the picture does not cover.

The file is written by the small PCX writer below (one plane, 8 bits, lines
encoded one by one, the palette appended). Pure integer hashing and numpy
arithmetic: the same bytes on every run. Needs Debian's python3 with numpy
(and Pillow for --preview).
"""

import argparse
import struct
import sys
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tools"))
import make_font  # noqa: E402  the console's 8 x 8 glyphs

W, H = 960, 600
CELL = 120  # grid square; a multiple of 6 keeps lines and letters aligned to shrink blocks

# Palette layout
BLACK, WHITE, GRID, YELLOW, RED, DARK_RED, CREAM, PANEL = range(8)
WATER = 16  # 64 depths, deep to shallow: 16-79
WATER_LEVELS = 64
LAND = 80  # 44 heights x 4 light levels: 80-255
LAND_LEVELS = 44
LIGHTS = 4


# --- Palette ------------------------------------------------------------------


def ramp(stops, n):
    """n colours along straight lines between (position 0-1, (r, g, b)) stops."""
    pos = np.array([p for p, _ in stops])
    cols = np.array([c for _, c in stops], float)
    t = np.linspace(0, 1, n)
    return np.stack([np.interp(t, pos, cols[:, k]) for k in range(3)], axis=1)


def make_palette():
    pal = np.zeros((256, 3))
    pal[:8] = [(0, 0, 0), (255, 255, 255), (24, 28, 44), (255, 220, 60),
               (220, 40, 30), (110, 16, 12), (250, 240, 210), (36, 40, 60)]
    pal[8:16] = ramp([(0, (60, 60, 70)), (1, (200, 200, 210))], 8)  # spare greys
    pal[WATER:WATER + WATER_LEVELS] = ramp(
        [(0, (8, 16, 60)), (0.6, (20, 70, 140)), (0.9, (50, 140, 190)), (1, (110, 200, 215))],
        WATER_LEVELS)
    land = ramp([(0, (225, 210, 150)), (0.06, (150, 190, 90)), (0.3, (60, 140, 50)),
                 (0.5, (40, 95, 40)), (0.68, (125, 105, 70)), (0.84, (140, 130, 125)),
                 (0.93, (215, 215, 220)), (1, (250, 250, 255))], LAND_LEVELS)
    for light, gain in enumerate([0.55, 0.8, 1.0, 1.18]):
        pal[LAND + light:LAND + LAND_LEVELS * LIGHTS:LIGHTS] = land * gain
    return np.clip(np.rint(pal), 0, 255).astype(np.uint8)


# --- Land ---------------------------------------------------------------------


def hash01(ix, iy, seed):
    """A number in [0, 1) for every integer lattice point, from a 32-bit hash."""
    v = (ix.astype(np.uint64) * 374761393 + iy.astype(np.uint64) * 668265263
         + np.uint64(seed * 2654435761 & 0xFFFFFFFF)) & 0xFFFFFFFF
    v = ((v ^ (v >> np.uint64(13))) * np.uint64(1274126177)) & 0xFFFFFFFF
    v ^= v >> np.uint64(16)
    return v.astype(np.float64) / 2.0**32


def value_noise(x, y, seed):
    ix, iy = np.floor(x), np.floor(y)
    fx, fy = x - ix, y - iy
    sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    ix, iy = ix.astype(np.int64) + 4096, iy.astype(np.int64) + 4096
    a, b = hash01(ix, iy, seed), hash01(ix + 1, iy, seed)
    c, d = hash01(ix, iy + 1, seed), hash01(ix + 1, iy + 1, seed)
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy


def fbm(x, y, seed, octaves):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total = total + amp * value_noise(x, y, seed + o)
        norm += amp
        x, y, amp = x * 2.03, y * 2.03, amp * 0.5
    return total / norm


def heights():
    """Height above the sea in [-1, 1]: a big island, a smaller one to the
    east, a few islets, with a coast bent by warped noise."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    u, v = x / 160.0, y / 160.0
    wu = u + 0.9 * fbm(u * 0.7, v * 0.7, 101, 3)
    wv = v + 0.9 * fbm(u * 0.7 + 5.2, v * 0.7 + 1.3, 202, 3)
    n = fbm(wu, wv, 7, 7)
    bumps = 0.0
    for cx, cy, r, k in [(330, 290, 250, 1.0), (790, 190, 130, 0.8), (770, 470, 90, 0.6)]:
        d2 = ((x - cx) ** 2 + (y - cy) ** 2) / r**2
        bumps = np.maximum(bumps, k * np.exp(-d2 * 1.6))
    h = (n - 0.45) * 1.6 + bumps * 0.9 - 0.5
    return np.clip(h, -1, 1)


def shade(h):
    """Four light levels from the slope facing the north-west light."""
    gy, gx = np.gradient(h * 90.0)
    lit = (-gx - gy) / np.sqrt(2)
    return np.digitize(lit, [-0.35, 0.0, 0.35])


def colour_land(h):
    idx = np.empty(h.shape, np.uint8)
    sea = h < 0
    depth = np.clip((h + 0.45) / 0.45, 0, 0.999)
    idx[sea] = WATER + (depth[sea] * WATER_LEVELS).astype(np.uint8)
    level = np.clip(h, 0, 0.999) ** 0.8 * LAND_LEVELS
    land = LAND + level.astype(np.int64) * LIGHTS + shade(h)
    idx[~sea] = land[~sea]
    return idx


# --- Drawing ------------------------------------------------------------------

GLYPHS = make_font.parse(make_font.GLYPHS)


def text_mask(text, scale):
    mask = np.zeros((8 * scale, 8 * scale * len(text)), bool)
    for i, ch in enumerate(text):
        rows = GLYPHS[ch]
        for r in range(8):
            for c in range(8):
                if rows[r] & (0x80 >> c):
                    mask[r * scale:(r + 1) * scale,
                         (i * 8 + c) * scale:(i * 8 + c + 1) * scale] = True
    return mask


def dilate(mask, n):
    out = np.zeros((mask.shape[0] + 2 * n, mask.shape[1] + 2 * n), bool)
    for dy in range(2 * n + 1):
        for dx in range(2 * n + 1):
            out[dy:dy + mask.shape[0], dx:dx + mask.shape[1]] |= mask
    return out


def stamp(img, mask, x, y, colour):
    """Sets `colour` where mask is set, clipped to the picture."""
    h, w = mask.shape
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
    if x0 >= x1 or y0 >= y1:
        return
    region = img[y0:y1, x0:x1]
    region[mask[y0 - y:y1 - y, x0 - x:x1 - x]] = colour


def label(img, text, x, y, scale=1, ink=WHITE, outline=BLACK):
    """Text with a black outline one glyph-pixel wide, so it reads on any land."""
    mask = text_mask(text, scale)
    stamp(img, dilate(mask, scale), x - scale, y - scale, outline)
    stamp(img, mask, x, y, ink)


def box(img, x0, y0, x1, y1, fill, border=BLACK, width=3):
    img[y0:y1, x0:x1] = border
    img[y0 + width:y1 - width, x0 + width:x1 - width] = fill


def grid(img):
    for gx in range(0, W + 1, CELL):
        img[:, max(gx - 1, 0):min(gx + 2, W)] = GRID
    for gy in range(0, H + 1, CELL):
        img[max(gy - 1, 0):min(gy + 2, H), :] = GRID
    for col in range(W // CELL):
        for row in range(H // CELL):
            name = "%c%d" % (ord("A") + col, row + 1)
            label(img, name, col * CELL + 9, row * CELL + 9, scale=3, ink=CREAM)
    for gx in range(CELL, W, CELL):
        for gy in range(CELL, H, CELL):
            text = "%d,%d" % (gx, gy)
            label(img, text, gx - 4 - 8 * len(text), gy - 12, ink=YELLOW)


def places(img, h):
    """Named places, each put on the land pixel nearest a wanted spot."""
    land = h >= 0.02
    ys, xs = np.nonzero(land)

    def nearest(x, y):
        i = np.argmin((xs - x) ** 2 + (ys - y) ** 2)
        return int(xs[i]), int(ys[i])

    peak_y, peak_x = np.unravel_index(np.argmax(h), h.shape)
    metres = int(round(h[peak_y, peak_x] * 2400 / 10)) * 10
    marks = [
        ("Pico Alto %d m" % metres, (int(peak_x), int(peak_y)), "peak"),
        ("Vila Nova", nearest(270, 420), "town"),
        ("Porto Velho", nearest(560, 250), "town"),
        ("Sao Bento", nearest(820, 160), "town"),
        ("Farol", nearest(40, 330), "light"),
        ("Ilha do Sul", nearest(560, 545), "town"),
        ("Aldeia", nearest(200, 150), "town"),
    ]
    for name, (x, y), kind in marks:
        if kind == "peak":
            tri = np.array([[abs(c - 6) <= r // 2 for c in range(13)] for r in range(12)])
            stamp(img, dilate(tri, 1), x - 7, y - 12, BLACK)
            stamp(img, tri, x - 6, y - 11, RED)
        elif kind == "light":
            box(img, x - 4, y - 4, x + 5, y + 5, YELLOW, width=2)
        else:
            box(img, x - 4, y - 4, x + 5, y + 5, RED, width=2)
        label(img, name, x + 9, y - 4)
    sea_names = [("Mar Aberto", 40, 40), ("Baia Funda", 330, 540), ("Estreito", 615, 296)]
    for name, x, y in sea_names:
        label(img, name, x, y, scale=2, ink=CREAM, outline=WATER + 8)


def compass(img, cx, cy):
    r = 27
    y, x = np.mgrid[-r:r + 1, -r:r + 1]
    ring = (x * x + y * y <= r * r) & (x * x + y * y >= (r - 3) ** 2)
    disc = x * x + y * y < (r - 3) ** 2
    stamp(img, disc, cx - r, cy - r, PANEL)
    stamp(img, ring, cx - r, cy - r, BLACK)
    north = (y < 0) & (np.abs(x) * 3 <= (y + r - 3))
    south = (y > 0) & (np.abs(x) * 3 <= (r - 3 - y))
    stamp(img, south, cx - r, cy - r, WHITE)
    stamp(img, north, cx - r, cy - r, RED)
    label(img, "N", cx - 4, cy - r - 14, scale=1)


def title(img, x, y):
    box(img, x, y, x + 255, y + 78, PANEL)
    label(img, "VISTELO", x + 18, y + 12, scale=3, ink=YELLOW)
    label(img, "ilhas imaginarias", x + 18, y + 44, ink=CREAM)
    label(img, "960 x 600, 256 cores", x + 18, y + 58, ink=CREAM)


def palette_chart(img, x, y):
    """All 256 colours, 16 to a row, index 0 at the top left."""
    box(img, x, y, x + 120, y + 132, PANEL)
    label(img, "PALETA", x + 12, y + 8, ink=CREAM)
    for i in range(256):
        px, py = x + 12 + (i % 16) * 6, y + 24 + (i // 16) * 6
        img[py:py + 6, px:px + 6] = i


def draw():
    h = heights()
    img = colour_land(h)
    grid(img)
    places(img, h)
    compass(img, 900, 60)
    title(img, 693, 510)
    palette_chart(img, 6, 462)
    img[:3, :] = img[-3:, :] = BLACK  # a black frame: the picture's edges show
    img[:, :3] = img[:, -3:] = BLACK
    return img


# --- The PCX file ---------------------------------------------------------------


def encode_line(line):
    """Runs of up to 63; a lone byte with both top bits set needs a run of 1."""
    out = bytearray()
    i, n = 0, len(line)
    while i < n:
        v = line[i]
        j = i + 1
        while j < n and j - i < 63 and line[j] == v:
            j += 1
        if j - i > 1 or v >= 0xC0:
            out.append(0xC0 | (j - i))
        out.append(v)
        i = j
    return out


def pcx_bytes(img, pal):
    h, w = img.shape
    bpl = w + (w & 1)  # lines of an even number of bytes
    colormap = pal[:16].tobytes()
    header = struct.pack("<4B6h48sBBhhhh54s", 10, 5, 1, 8, 0, 0, w - 1, h - 1, 72, 72,
                         colormap, 0, 1, bpl, 1, 0, 0, bytes(54))
    assert len(header) == 128
    data = bytearray(header)
    for row in img:
        data += encode_line(bytes(row) + bytes(bpl - w))
    data += b"\x0c" + pal.tobytes()
    return bytes(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--preview", help="also write the picture as a PNG here")
    args = ap.parse_args()
    pal = make_palette()
    img = draw()
    out = REPO / "examples" / "sample.pcx"
    out.parent.mkdir(exist_ok=True)
    out.write_bytes(pcx_bytes(img, pal))
    print("wrote %s: %d x %d, %d colours used, %d bytes"
          % (out, W, H, len(np.unique(img)), out.stat().st_size))
    if args.preview:
        from PIL import Image
        im = Image.fromarray(img, "P")
        im.putpalette(pal.tobytes())
        im.save(args.preview)


if __name__ == "__main__":
    main()
