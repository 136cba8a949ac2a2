#!/usr/bin/python3
"""Makes the test data of the conversion tests in tests/data/convert.

  make_convert_data.py samples   copies the public sample files this needs
                                 from ../shared/pcx-samples, and writes the
                                 others with ImageMagick, netpbm and Pillow
                                 (the 256-colour and malformed files the
                                 tests also use are tests/data's own)
  make_convert_data.py refs      writes, for every picture of the table,
                                 NAME.ref: what other programs decode it to
  make_convert_data.py three-colours   the two 2-bit pictures of three
                                 colours alone, and their references

The references come from Pillow where it reads the kind of file (1 bit in
1, 2 or 4 planes; 24-bit), otherwise from ImageMagick (2 and 4 packed bits,
1 bit in 3 planes, 8 bits in 4 planes). Two exceptions: ImageMagick 6.9
shows 1-bit pictures inverted (Pillow, netpbm and the Rust image crate agree
on 0 black, 1 white), and Pillow 9.4 finds the planes of a line at the
unpadded width, so for a line padded past its last byte (p_4_planes) the
reference is ImageMagick. Two kinds are read by neither the
way a PC showed them, and for them only the pixels come from ImageMagick
(decoded after the header's colour map has been replaced by markers) and
the colours are set here by the rule the viewer follows:

  - 2 bits a pixel whose colour map holds CGA settings, not four colours:
    background = standard colour (byte 0 >> 4); byte 3 bit 6 picks the
    palette (green/red/brown or cyan/magenta/grey), bit 5 its bright form;
    no settings at all: black and the bright cyan/magenta/white palette;
  - 16-colour pictures of version 3 or with an all-zero colour map: the
    standard EGA colours.

A .ref file: "VREF", width, height and a colour count n (16-bit little
endian); when n > 0, n colours of 3 bytes and the pixels as runs of
(count 1..255, colour number); when n = 0 (24-bit pictures), the 64-bit
FNV-1a hash of the RGB bytes, row by row.

Use /usr/bin/python3 (Debian's, with python3-pil and numpy). Run from anywhere.
"""

import io
import pathlib
import shutil
import struct
import subprocess
import sys

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data" / "convert"
SHARED = ROOT.parent / "shared" / "pcx-samples"

# (file, reference): "pillow", "magick", "cga" or "ega".
TABLE = [
    ("image-rs-cga_bw.pcx", "pillow"),
    ("python-pillow-pil184.pcx", "pillow"),
    ("pillow-1bit.pcx", "pillow"),
    ("image-rs-cga_fsd.pcx", "magick"),
    ("netpbm-packed2.pcx", "magick"),
    ("image-rs-cga_rgbi.pcx", "cga"),
    ("image-rs-cga_tst1.pcx", "cga"),
    ("patched-netpbm-packed2-nocolours.pcx", "cga"),
    ("netpbm-packed2-3colours.pcx", "magick"),
    ("patched-netpbm-packed2-white-red.pcx", "magick"),
    ("netpbm-packed4.pcx", "magick"),
    ("netpbm-planes2.pcx", "pillow"),
    ("netpbm-planes3.pcx", "magick"),
    ("netpbm-planes4.pcx", "pillow"),
    ("python-pillow-p_4_planes.pcx", "magick"),
    ("patched-netpbm-planes4-version3.pcx", "ega"),
    ("image-rs-24bit.pcx", "pillow"),
    ("image-rs-marbles.pcx", "pillow"),
    ("pillow-rgb.pcx", "pillow"),
    ("imagemagick-plasma.pcx", "pillow"),
    ("imagemagick-rgba.pcx", "magick"),
]

COPIED = [
    "image-rs-cga_bw.pcx",
    "image-rs-cga_fsd.pcx",
    "image-rs-cga_rgbi.pcx",
    "image-rs-cga_tst1.pcx",
    "image-rs-24bit.pcx",
    "image-rs-marbles.pcx",
    "python-pillow-pil184.pcx",
    "python-pillow-p_4_planes.pcx",
]

EGA = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


def magick():
    # Debian's versioned name first: it is the real program wherever it is.
    for name in ("convert-im6.q16", "magick", "convert"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("ImageMagick is not installed")


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, check=True, capture_output=True).stdout


def write_samples():
    DATA.mkdir(parents=True, exist_ok=True)
    for name in COPIED:
        shutil.copyfile(SHARED / name, DATA / name)
    im = magick()
    # A part of ImageMagick's built-in picture, 203 pixels wide so that no
    # line fills its bytes.
    base = ["logo:", "-resize", "40%", "-crop", "203x151+25+20", "+repage"]
    for colours, name in ((4, "4"), (8, "8"), (16, "16")):
        ppm = run(im, *base, "-colors", str(colours), "ppm:-")
        (DATA / f"_logo{name}.ppm").write_bytes(ppm)
    logo = lambda n: str(DATA / f"_logo{n}.ppm")
    (DATA / "netpbm-packed2.pcx").write_bytes(run("ppmtopcx", "-packed", logo(4)))
    (DATA / "netpbm-packed4.pcx").write_bytes(run("ppmtopcx", "-packed", logo(16)))
    (DATA / "netpbm-planes2.pcx").write_bytes(run("ppmtopcx", "-planes", "2", logo(4)))
    (DATA / "netpbm-planes3.pcx").write_bytes(run("ppmtopcx", "-planes", "3", logo(8)))
    (DATA / "netpbm-planes4.pcx").write_bytes(run("ppmtopcx", logo(16)))
    for n in ("4", "8", "16"):
        (DATA / f"_logo{n}.ppm").unlink()
    # Two kinds no writer at hand makes, made from those by changing bytes
    # of the header: a version 3 file (no palette information) and a CGA
    # picture whose colour map is empty.
    planes4 = bytearray((DATA / "netpbm-planes4.pcx").read_bytes())
    planes4[1] = 3
    (DATA / "patched-netpbm-planes4-version3.pcx").write_bytes(planes4)
    packed2 = bytearray((DATA / "netpbm-packed2.pcx").read_bytes())
    packed2[16:64] = bytes(48)
    (DATA / "patched-netpbm-packed2-nocolours.pcx").write_bytes(packed2)
    write_three_colour_samples()
    # Pillow writes 1-bit pictures (version 2) and 24-bit ones.
    photo = Image.open(io.BytesIO(run(im, *base, "ppm:-"))).convert("RGB")
    photo.convert("1").save(DATA / "pillow-1bit.pcx")
    photo.save(DATA / "pillow-rgb.pcx")
    # ImageMagick: a fractal "photograph" in 24 bits, and its rose with an
    # alpha channel in a fourth plane.
    run(im, "-seed", "4", "-size", "320x200", "plasma:", str(DATA / "imagemagick-plasma.pcx"))
    run(im, "rose:", "-alpha", "set", "-channel", "A", "-fx", "0.25+0.5*i/w",
        str(DATA / "imagemagick-rgba.pcx"))


def write_three_colour_samples():
    """2-bit pictures of three colours, whose colour map repeats one of
    them in its fourth entry and leaves entries 4 to 15 empty: netpbm's
    (black, white, red, black), and the same with the colour map of
    another writer (white, red, black, black)."""
    im = magick()
    ppm = run(im, "-size", "203x151", "xc:white", "+antialias", "-fill", "red", "-draw",
              "rectangle 20,20 120,100", "-fill", "black", "-draw", "circle 150,100 150,130",
              "ppm:-")
    (DATA / "_three.ppm").write_bytes(ppm)
    packed = bytearray(run("ppmtopcx", "-packed", str(DATA / "_three.ppm")))
    (DATA / "_three.ppm").unlink()
    (DATA / "netpbm-packed2-3colours.pcx").write_bytes(packed)
    packed[16:28] = bytes([255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0])
    (DATA / "patched-netpbm-packed2-white-red.pcx").write_bytes(packed)


def decode_magick(data):
    """ImageMagick's RGB for a PCX file given as bytes."""
    out = run(magick(), "pcx:-", "-alpha", "off", "-depth", "8", "ppm:-", stdin=bytes(data))
    return Image.open(io.BytesIO(out)).convert("RGB")


def marker_indices(data, count):
    """The pixels' colour numbers: ImageMagick decodes the file with colour
    map entry i replaced by (i, i, i)."""
    marked = bytearray(data)
    for i in range(16):
        marked[16 + 3 * i: 19 + 3 * i] = bytes([i, i, i])
    rgb = decode_magick(marked)
    indices = [r for r, g, b in rgb.getdata()]
    assert max(indices) < count
    return rgb.size, indices


def header_has_colours(h):
    return h[1] != 3 and any(h[16:64])


def cga_colours(h):
    if header_has_colours(h):
        bg, second, bright = h[16] >> 4, (h[19] & 0x40) != 0, (h[19] & 0x20) != 0
    else:
        bg, second, bright = 0, True, True
    first = (3 if second else 2) + (8 if bright else 0)
    return [EGA[bg], EGA[first], EGA[first + 2], EGA[first + 4]]


def reference(name, kind):
    data = (DATA / name).read_bytes()
    h = data[:128]
    if kind in ("cga", "ega"):
        count = 4 if kind == "cga" else 1 << (h[3] * h[65])
        size, indices = marker_indices(data, count)
        colours = cga_colours(h) if kind == "cga" else EGA[:count]
        assert kind != "ega" or not header_has_colours(h)
        return size, [colours[i] for i in indices]
    image = Image.open(DATA / name) if kind == "pillow" else decode_magick(data)
    image = image.convert("RGB")
    return image.size, list(image.getdata())


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def ref_bytes(size, pixels, truecolour):
    w, h = size
    if truecolour:
        rgb = bytes(c for p in pixels for c in p)
        return b"VREF" + struct.pack("<HHHQ", w, h, 0, fnv1a64(rgb))
    colours = sorted(set(pixels))
    number = {c: i for i, c in enumerate(colours)}
    out = bytearray(b"VREF" + struct.pack("<HHH", w, h, len(colours)))
    for c in colours:
        out += bytes(c)
    i = 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 255 and pixels[i + n] == pixels[i]:
            n += 1
        out += bytes([n, number[pixels[i]]])
        i += n
    return bytes(out)


def write_refs(only=None):
    for name, kind in TABLE:
        if only and name not in only:
            continue
        h = (DATA / name).read_bytes()[:128]
        truecolour = h[3] == 8 and h[65] in (3, 4)
        size, pixels = reference(name, kind)
        (DATA / (name + ".ref")).write_bytes(ref_bytes(size, pixels, truecolour))
        print(f"{name}: {size[0]} x {size[1]}, {kind}")


def main():
    steps = sys.argv[1:] or ["refs"]
    for step in steps:
        if step == "samples":
            write_samples()
        elif step == "refs":
            write_refs()
        elif step == "three-colours":
            write_three_colour_samples()
            write_refs(["netpbm-packed2-3colours.pcx", "patched-netpbm-packed2-white-red.pcx"])
        else:
            sys.exit(__doc__)


if __name__ == "__main__":
    main()
