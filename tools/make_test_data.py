#!/usr/bin/python3
"""Makes tests/data: PCX files written by other programs and what Pillow
decodes from each of them.

    /usr/bin/python3 tools/make_test_data.py [--samples DIR]

Writes pictures with ImageMagick (convert), Pillow and netpbm (ppmtopcx),
copies a few files from other projects' test suites (DIR, by default
shared/pcx-samples beside the repository), and for every file that Pillow
reads writes next to it:

    name.pixels   the bytes the picture's pixels determine, line by line and,
                  in every line, plane by plane: `linebytes` bytes of each
                  plane's BytesPerLine. For an 8-bit single-plane picture
                  these are the width x height palette indices, row-major.
    name.palette  the 768 bytes of the appended 256-colour palette, when the
                  file has one.

and lists them all in fixtures.txt, their origins in SOURCES.md. The same
programs at the same versions give the same bytes on every run.
Needs Debian's python3 with python3-pil and python3-numpy, imagemagick and
netpbm.
"""

import argparse
import hashlib
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import PIL
from PIL import Image

REPO = Path(__file__).resolve().parent.parent
OUT = REPO / "tests" / "data"
# Call ImageMagick itself, not a wrapper that may stand before it on PATH.
CONVERT = "/usr/bin/convert" if Path("/usr/bin/convert").exists() else "convert"


# --- Pictures ---------------------------------------------------------------


def noise(w, h, seed):
    """An integer hash of (x, y, seed): the same values on every machine."""
    y, x = np.mgrid[0:h, 0:w].astype(np.uint64)
    v = (x * 374761393 + y * 668265263 + seed * 2654435761) & 0xFFFFFFFF
    v = ((v ^ (v >> 13)) * 1274126177) & 0xFFFFFFFF
    return (v ^ (v >> 16)) & 0xFFFFFFFF


def indices(w, h, seed, colours=256):
    """Palette indices in three bands, top to bottom: a horizontal gradient
    that shifts each row (short runs and literals), noise (literals, a
    quarter of them 0xC0 or more, which a writer must store as runs of one),
    and flat blocks with a few specks (runs longer than 63 in wide lines).
    A picture of 1, 2 or 3 rows gets one row of each band."""
    y, x = np.mgrid[0:h, 0:w]
    band = y * 3 // h
    grad = (x * colours // w + y + seed) % colours
    rnd = noise(w, h, seed)
    speck = rnd % colours
    blocks = ((x // 80) * 37 + (y // 25) * 101 + seed) % colours
    blocks = np.where(rnd % 61 == 0, speck, blocks)
    img = np.select([band == 0, band == 1], [grad, speck], blocks)
    return img.astype(np.uint8)


def palette(seed, colours=256):
    """`colours` distinct, non-grey colours (red is unique), then black."""
    i = np.arange(256)
    pal = np.stack([i, (i * 7 + seed) % 256, (255 - i + seed * 3) % 256], axis=1)
    pal[colours:] = 0
    return pal.astype(np.uint8)


def rgb(w, h, seed, colours=256):
    """A true-colour picture that uses exactly `colours` colours, so that the
    palette writers keep every colour as it is and do not dither."""
    return palette(seed, colours)[indices(w, h, seed, colours)]


def grey(w, h, seed):
    return indices(w, h, seed)


# --- Writers ----------------------------------------------------------------


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def save_ppm(pixels, path):
    Image.fromarray(pixels, "RGB" if pixels.ndim == 3 else "L").save(path)


def imagemagick(pixels, out, tmp, *options):
    src = tmp / (out.stem + (".ppm" if pixels.ndim == 3 else ".pgm"))
    save_ppm(pixels, src)
    cmd = [CONVERT, src.name, *options, "PCX:" + out.name]
    run(cmd, cwd=tmp)
    return "convert " + " ".join(cmd[1:])


def netpbm(pixels, out, tmp, *options):
    src = tmp / (out.stem + ".ppm")
    save_ppm(pixels, src)
    cmd = ["ppmtopcx", *options, src.name]
    (tmp / out.name).write_bytes(run(cmd, cwd=tmp).stdout)
    return " ".join(cmd) + " > " + out.name


def pillow(image, out, tmp):
    image.save(tmp / out.name, "PCX")
    if image.mode == "P":
        return 'im = Image.fromarray(indices, "P"); im.putpalette(colours); im.save(name, "PCX")'
    return 'Image.fromarray(greys, "L").save(name, "PCX")'


def pillow_p(w, h, seed):
    im = Image.fromarray(indices(w, h, seed), "P")
    im.putpalette(palette(seed).tobytes())
    return im


# name, how it is made, (bits per pixel, planes) the writer must give, the
# picture it was given (to check what Pillow reads back against)
MADE = [
    ("im-321x201.pcx", lambda o, t: imagemagick(rgb(321, 201, 1), o, t, "-type", "palette"),
     (8, 1), lambda: rgb(321, 201, 1)),
    ("im-1x1.pcx", lambda o, t: imagemagick(rgb(1, 1, 0xC7), o, t, "-type", "palette"),
     (8, 1), lambda: rgb(1, 1, 0xC7)),
    ("im-1000x3.pcx", lambda o, t: imagemagick(rgb(1000, 3, 3), o, t, "-type", "palette"),
     (8, 1), lambda: rgb(1000, 3, 3)),
    ("im-400x300.pcx", lambda o, t: imagemagick(rgb(400, 300, 4), o, t, "-type", "palette"),
     (8, 1), lambda: rgb(400, 300, 4)),
    # ImageMagick writes a greyscale picture as three equal planes, no palette.
    ("im-grey-101x61.pcx", lambda o, t: imagemagick(grey(101, 61, 5), o, t),
     (8, 3), lambda: np.repeat(grey(101, 61, 5)[:, :, None], 3, axis=2)),
    ("pil-320x200.pcx", lambda o, t: pillow(pillow_p(320, 200, 6), o, t),
     (8, 1), lambda: pillow_p(320, 200, 6)),
    ("pil-161x101.pcx", lambda o, t: pillow(pillow_p(161, 101, 7), o, t),
     (8, 1), lambda: pillow_p(161, 101, 7)),
    ("pil-1x1.pcx", lambda o, t: pillow(pillow_p(1, 1, 0xE3), o, t),
     (8, 1), lambda: pillow_p(1, 1, 0xE3)),
    ("pil-1000x3.pcx", lambda o, t: pillow(pillow_p(1000, 3, 8), o, t),
     (8, 1), lambda: pillow_p(1000, 3, 8)),
    # Pillow writes a greyscale picture with a grey-ramp palette appended.
    ("pil-grey-257x9.pcx", lambda o, t: pillow(Image.fromarray(grey(257, 9, 9), "L"), o, t),
     (8, 1), lambda: grey(257, 9, 9)),
    ("netpbm-321x201.pcx", lambda o, t: netpbm(rgb(321, 201, 10), o, t),
     (8, 1), lambda: rgb(321, 201, 10)),
    ("netpbm-1x1.pcx", lambda o, t: netpbm(rgb(1, 1, 0xD1), o, t, "-8bit"),
     (8, 1), lambda: rgb(1, 1, 0xD1)),
    ("netpbm-1000x3.pcx", lambda o, t: netpbm(rgb(1000, 3, 11), o, t),
     (8, 1), lambda: rgb(1000, 3, 11)),
    # Placed at (100, 50): XMin and YMin are not 0.
    ("netpbm-at-100-50-99x49.pcx",
     lambda o, t: netpbm(rgb(99, 49, 12), o, t, "-xpos=100", "-ypos=50"),
     (8, 1), lambda: rgb(99, 49, 12)),
    # 40 colours forced into the 8-bit form: most palette entries unused.
    ("netpbm-40colours-8bit-75x30.pcx", lambda o, t: netpbm(rgb(75, 30, 13, 40), o, t, "-8bit"),
     (8, 1), lambda: rgb(75, 30, 13, 40)),
    # 16 colours or fewer: four bit planes, the colours in the header only.
    ("netpbm-16colours-64x40.pcx", lambda o, t: netpbm(rgb(64, 40, 14, 16), o, t),
     (1, 4), lambda: rgb(64, 40, 14, 16)),
]

# Copied from other projects' test suites: 8-bit files Pillow reads.
COPIED = [
    "image-rs-256-palette.pcx",
    "image-rs-gmarbles.pcx",
    "python-pillow-odd_stride.pcx",
]
# Copied too, but Pillow refuses them (malformed on purpose, or a line
# shorter than the width); the tests only load them.
REFUSED = [
    "python-pillow-01r_00.pcx",
    "python-pillow-ossfuzz-4836216264589312.pcx",
    "python-pillow-pcx_overrun.pcx",
    "python-pillow-pcx_overrun2.pcx",
]


# --- What Pillow decodes ----------------------------------------------------


def header(data):
    x0, y0, x1, y1 = struct.unpack("<4h", data[4:12])
    return {
        "bits": data[3],
        "width": x1 - x0 + 1,
        "height": y1 - y0 + 1,
        "planes": data[65],
        "bpl": struct.unpack("<h", data[66:68])[0],
    }


def has_appended_palette(data):
    return len(data) >= 128 + 769 and data[-769] == 12


def expected(path):
    """(header facts, linebytes, pixel bytes, palette bytes or None) as Pillow
    decodes the file, laid out as the reader stores the lines."""
    data = path.read_bytes()
    h = header(data)
    with Image.open(path) as im:
        im.load()
        w, hh = im.size
        mode = im.mode
        pix = np.asarray(im)
        pal = bytes(im.getpalette()) if mode == "P" else None
    assert (w, hh) == (h["width"], h["height"]), path
    if h["bits"] == 8:
        # one byte a pixel in each plane: Pillow's channels are the planes
        planes = pix.reshape(hh, w, -1)
        assert planes.shape[2] == h["planes"], path
        rows = planes.transpose(0, 2, 1)  # row, plane, x
        linebytes = w
    else:
        # one bit a pixel in each plane, the first pixel in the top bit;
        # whole bytes only, so that no padding bits need masking
        assert h["bits"] == 1 and w % 8 == 0, path
        bits = (pix[:, None, :] >> np.arange(h["planes"])[None, :, None]) & 1
        rows = np.packbits(bits.astype(np.uint8), axis=2)
        linebytes = w // 8
    assert linebytes <= h["bpl"], path
    palette_bytes = None
    if h["bits"] == 8 and h["planes"] == 1 and has_appended_palette(data):
        if mode == "L":
            # Pillow reads a grey-ramp palette as a greyscale picture
            assert data[-768:] == bytes(np.repeat(np.arange(256), 3).astype(np.uint8)), path
            palette_bytes = data[-768:]
        else:
            assert mode == "P" and len(pal) == 768, path
            palette_bytes = pal
    return h, linebytes, rows.astype(np.uint8).tobytes(), palette_bytes, mode, pix, pal


def check_against_source(name, pix, mode, pal, source):
    """What Pillow reads back must be the picture the writer was given."""
    if isinstance(source, Image.Image):
        ok = mode == "P" and np.array_equal(pix, np.asarray(source))
        ok = ok and pal[:768] == bytes(source.getpalette())
    elif mode == "P":
        lut = np.frombuffer(pal, np.uint8).reshape(-1, 3)
        ok = np.array_equal(lut[pix], source)
    else:
        ok = np.array_equal(pix.reshape(source.shape), source)
    if not ok:
        sys.exit("%s: Pillow does not read back the picture that was written" % name)


# --- Versions and the record ------------------------------------------------


def versions():
    im = run([CONVERT, "-version"]).stdout.decode().splitlines()[0]
    pbm = run(["ppmtopcx", "-version"]).stderr.decode()
    pbm = next(l for l in pbm.splitlines() if "Version" in l).rsplit(":", 1)[1].strip()
    deb = {}
    for p in ("imagemagick", "netpbm", "python3-pil"):
        deb[p] = run(["dpkg-query", "-W", "-f=${Version}", p]).stdout.decode()
    return {
        "imagemagick": "%s (Debian imagemagick %s)" % (im.split(" https")[0].replace("Version: ", ""),
                                                      deb["imagemagick"]),
        "pillow": "Pillow %s (Debian python3-pil %s)" % (PIL.__version__, deb["python3-pil"]),
        "netpbm": "%s (Debian netpbm %s)" % (pbm, deb["netpbm"]),
    }


def sample_origins(samples):
    """file -> 'repository commit path' from the samples' own record."""
    origins = {}
    for line in (samples / "SOURCES.md").read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 2 and cells[0].endswith(".pcx"):
            origins[cells[0]] = cells[1]
    return origins


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--samples", type=Path, default=REPO.parent / "shared" / "pcx-samples")
    args = ap.parse_args()

    OUT.mkdir(parents=True, exist_ok=True)
    for old in list(OUT.glob("*.pcx")) + list(OUT.glob("*.pixels")) + list(OUT.glob("*.palette")):
        old.unlink()

    ver = versions()
    writer_of = {"im": "imagemagick", "pil": "pillow", "netpbm": "netpbm"}
    made_lines = []
    sources = {}
    with tempfile.TemporaryDirectory() as t:
        tmp = Path(t)
        for name, make, (bits, planes), source in MADE:
            how = make(tmp / name, tmp)
            shutil.copyfile(tmp / name, OUT / name)
            h = header((OUT / name).read_bytes())
            if (h["bits"], h["planes"]) != (bits, planes):
                sys.exit("%s: the writer gave %d bits x %d planes, not %d x %d"
                         % (name, h["bits"], h["planes"], bits, planes))
            sources[name] = source()
            made_lines.append("| %s | %s | `%s` |" % (name, ver[writer_of[name.split("-")[0]]], how))

    origins = sample_origins(args.samples)
    for name in COPIED + REFUSED:
        shutil.copyfile(args.samples / name, OUT / name)

    rows = []
    for name in [m[0] for m in MADE] + COPIED:
        h, linebytes, pixels, pal, mode, pix, ppal = expected(OUT / name)
        if name in sources:
            check_against_source(name, pix, mode, ppal, sources[name])
        stem = name[: -len(".pcx")]
        (OUT / (stem + ".pixels")).write_bytes(pixels)
        if pal is not None:
            (OUT / (stem + ".palette")).write_bytes(pal)
        rows.append("%-34s %5d %4d %4d %2d %4d %s" % (
            name, h["width"], h["height"], h["bpl"], h["planes"], linebytes,
            "yes" if pal is not None else "no"))

    (OUT / "fixtures.txt").write_text(
        "# PCX files written by other programs, and what Pillow decodes from them.\n"
        "# Made by tools/make_test_data.py; origins in SOURCES.md.\n"
        "# name.pixels: for every line, for every plane, the first `linebytes` bytes\n"
        "#   of that plane's BytesPerLine, as Pillow decodes the pixels (8-bit single\n"
        "#   plane: the palette indices, width x height, row-major).\n"
        "# name.palette: the 768 bytes of the appended palette (palette yes); a file\n"
        "#   without one (palette no) is shown with a grey ramp.\n"
        "# file width height bytesperline planes linebytes palette\n"
        + "\n".join(rows) + "\n")

    copied_lines = ["| %s | %s |" % (n, origins[n]) for n in COPIED + REFUSED]
    (OUT / "SOURCES.md").write_text(
        "# Where the test pictures come from\n\n"
        "Made by `tools/make_test_data.py`, which also wrote every `.pixels`, `.palette`\n"
        "and `fixtures.txt` here from what %s decodes.\n"
        "The pictures it hands the writers are drawn by the script (gradients, noise,\n"
        "flat blocks; at most 256 colours, so that no writer dithers).\n\n"
        "## Written here by other programs\n\n"
        "| file | program and version | command |\n|---|---|---|\n%s\n\n"
        "## Copied from other projects' test suites\n\n"
        "| file | origin (repository, commit, path) |\n|---|---|\n%s\n\n"
        "The last four are not decoded by Pillow: `python-pillow-01r_00.pcx` says 88\n"
        "pixels a line in lines of 12 bytes, the other three are malformed on purpose.\n"
        "They are there for the reader to load (or refuse) without harm.\n"
        % (ver["pillow"], "\n".join(made_lines), "\n".join(copied_lines)))

    digest = hashlib.sha256()
    for f in sorted(OUT.iterdir()):
        digest.update(f.name.encode() + f.read_bytes())
    print("%d files in %s, sha256 %s" % (len(list(OUT.iterdir())), OUT, digest.hexdigest()[:16]))


if __name__ == "__main__":
    main()
