#!/usr/bin/python3
"""vistelo-thumbnailer on every test picture, against Pillow's decoding.

Usage: thumbnail_test.py THUMBNAILER DATA_DIR

For every PCX file under DATA_DIR (tests/data and tests/data/convert, the
public samples among them) it writes the full-size PNG (-s 0) and
thumbnails, and checks them against a reference of the picture:

  - Pillow's decoding where Pillow reads the kind as the viewer does (its
    indices and palette, or its colours); otherwise the NAME.ref file that
    tools/make_convert_data.py wrote from ImageMagick and the viewer's
    colour rules (see the docstring there).
  - Full size: exactly the reference. A picture of up to 256 colours must
    be an indexed PNG with the reference's indices and a PLTE of the
    palette's own entries; a 24-bit one an RGB PNG with its colours.
  - Thumbnails: the size that keeps the shape; within 1 of an exact area
    average of the reference computed here in floating point, and at the
    sizes that shrink by a whole factor (where Pillow's box filter, which
    takes the pixels whose centres lie in the box, computes the same)
    within 1 of Pillow's box-downscaled reference.

Then DCX files built from the test pictures (a 24-bit, a 1-bit and an 8-bit
page): the thumbnailer takes the first page that reads, and gives exactly
the PNGs that page gives as a file of its own; Pillow's first page of a DCX
file is the same picture.

Exits 0 when all is well, 1 with the failures listed.
"""

import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

# The convert/ pictures whose reference is Pillow's own decoding (the rest
# have a colour-by-colour .ref); see tools/make_convert_data.py.
PILLOW_READS = {
    "image-rs-cga_bw.pcx", "python-pillow-pil184.pcx", "pillow-1bit.pcx",
    "netpbm-planes2.pcx", "netpbm-planes4.pcx", "image-rs-24bit.pcx",
    "image-rs-marbles.pcx", "pillow-rgb.pcx", "imagemagick-plasma.pcx",
}
# Files the reader refuses or Pillow does not decode (malformed on purpose,
# or lines shorter than their width); the hostile tests take them.
NOT_COMPARED = {
    "python-pillow-01r_00.pcx", "python-pillow-ossfuzz-4836216264589312.pcx",
    "python-pillow-pcx_overrun.pcx", "python-pillow-pcx_overrun2.pcx",
}
SIZES = [1, 7, 32, 100, 256]


class Reference:
    """A picture as its reference decodes it: `rgb` (h x w x 3), and for a
    picture of up to 256 colours `indices` and `palette` when the reference
    gives them (n x 3), or only `colours` of an indexed picture."""

    def __init__(self):
        self.rgb = None
        self.indices = None
        self.palette = None
        self.indexed = False
        self.rgb_hash = None


def header(path):
    b = path.read_bytes()[:128]
    bits, = struct.unpack_from("<B", b, 3)
    x0, y0, x1, y1 = struct.unpack_from("<4h", b, 4)
    planes = b[65]
    return bits, planes, x1 - x0 + 1, y1 - y0 + 1


def pillow_reference(path):
    ref = Reference()
    bits, planes, _, _ = header(path)
    # The palette's own entries: 256 of a file's appended palette (or the
    # grey ramp), 2 to the number of bits otherwise.
    ref.colours = 256 if bits == 8 else 1 << (bits * planes)
    with Image.open(path) as im:
        im.load()
        if im.mode == "RGB":
            ref.rgb = np.asarray(im)
            # A 3-plane 8-bit picture is 24-bit, whatever Pillow names it.
            return ref
        ref.indexed = True
        a = np.asarray(im)
        if im.mode == "1":
            ref.indices = a.astype(np.uint8)
            ref.palette = np.array([[0, 0, 0], [255, 255, 255]], np.uint8)
        elif im.mode == "L":
            ref.indices = a
            ref.palette = np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1)
        else:
            ref.indices = a
            pal = np.array(im.getpalette(), np.uint8).reshape(-1, 3)
            ref.palette = pal
    ref.rgb = palette_rgb(ref.palette, ref.indices)
    return ref


def palette_rgb(palette, indices):
    full = np.zeros((256, 3), np.uint8)
    full[: len(palette)] = palette[:256]
    return full[indices]


def ref_file_reference(path):
    """NAME.ref: "VREF", width, height, n; n colours and runs of (count,
    colour), or for n = 0 the FNV-1a hash of the RGB bytes."""
    b = Path(str(path) + ".ref").read_bytes()
    assert b[:4] == b"VREF"
    w, h, n = struct.unpack_from("<3H", b, 4)
    ref = Reference()
    if n == 0:
        ref.rgb_hash = struct.unpack_from("<Q", b, 10)[0]
        ref.size = (w, h)
        return ref
    colours = np.frombuffer(b, np.uint8, 3 * n, 10).reshape(n, 3)
    at = 10 + 3 * n
    runs = np.frombuffer(b, np.uint8, len(b) - at, at).reshape(-1, 2)
    pixels = np.repeat(runs[:, 1], runs[:, 0].astype(np.int64))
    ref.rgb = colours[pixels].reshape(h, w, 3)
    ref.indexed = True
    return ref


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def fit(w, h, size):
    longest = max(w, h)
    if size == 0 or longest <= size:
        return w, h
    scaled = lambda side: max(1, (2 * side * size + longest) // (2 * longest))
    return (size if w == longest else scaled(w)), (size if h == longest else scaled(h))


def area_weights(n_in, n_out):
    """n_out x n_in: the share of each input pixel in each output pixel."""
    edges_in = np.arange(n_in + 1) / n_in
    edges_out = np.arange(n_out + 1) / n_out
    lo = np.maximum(edges_out[:-1, None], edges_in[None, :-1])
    hi = np.minimum(edges_out[1:, None], edges_in[None, 1:])
    return np.clip(hi - lo, 0, None) * n_out


def exact_area_mean(rgb, w, h):
    wy = area_weights(rgb.shape[0], h)
    wx = area_weights(rgb.shape[1], w)
    out = np.einsum("yi,ijc,xj->yxc", wy, rgb.astype(np.float64), wx, optimize=True)
    return out


def run(thumbnailer, size, source, target):
    uri = "file://" + "".join(c if c.isalnum() or c in "/._-" else "%%%02X" % ord(c)
                              for c in str(Path(source).resolve()))
    result = subprocess.run([thumbnailer, "-s", str(size), uri, str(target)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"-s {size}: exit {result.returncode}: {result.stderr.strip()}")
    return Image.open(target)


def check_full_size(name, ref, png, failures):
    if ref.rgb_hash is not None:
        if png.mode != "RGB" or png.size != ref.size:
            failures.append(f"{name}: full size is {png.mode} {png.size}, want RGB {ref.size}")
        elif fnv1a64(png.tobytes()) != ref.rgb_hash:
            failures.append(f"{name}: full-size colours differ from the reference")
        return
    h, w = ref.rgb.shape[:2]
    if png.size != (w, h):
        failures.append(f"{name}: full size is {png.size}, want {(w, h)}")
        return
    if not ref.indexed:
        if png.mode != "RGB" or not np.array_equal(np.asarray(png), ref.rgb):
            failures.append(f"{name}: full-size RGB differs from the reference ({png.mode})")
        return
    if png.mode != "P":
        failures.append(f"{name}: full size of an indexed picture is {png.mode}, not indexed")
        return
    ours = np.asarray(png)
    plte = np.array(png.getpalette(), np.uint8).reshape(-1, 3)
    # Pillow hands out PLTE as it was stored: its own entries, no more.
    if ref.indices is not None:
        if not np.array_equal(ours, ref.indices):
            bad = np.argwhere(ours != ref.indices)[0]
            failures.append(f"{name}: index at {tuple(bad[::-1])} is {ours[tuple(bad)]}, "
                            f"Pillow's {ref.indices[tuple(bad)]}")
        n = ref.colours
        if len(plte) != n or not np.array_equal(plte, ref.palette[:n]):
            failures.append(f"{name}: PLTE of {len(plte)} entries is not the palette's {n}")
    if not np.array_equal(palette_rgb(plte, ours), ref.rgb):
        failures.append(f"{name}: full-size colours differ from the reference")


def common_factors(w, h):
    return [k for k in range(2, 17) if w % k == 0 and h % k == 0]


def check_thumbnail(name, ref, size, png, failures):
    h, w = ref.rgb.shape[:2]
    want = fit(w, h, size)
    if png.size != want:
        failures.append(f"{name} -s {size}: size {png.size}, want {want}")
        return
    ours = np.asarray(png.convert("RGB")).astype(np.float64)
    worst = np.abs(ours - exact_area_mean(ref.rgb, *want)).max()
    if worst > 1.0:
        failures.append(f"{name} -s {size}: off the exact area mean by {worst:.2f}")
    # Pillow's box filter takes each pixel whose centre lies in the box,
    # whole, where ours weighs the pixels an edge cuts by their share: the
    # two agree where the edges fall between pixels, a whole factor.
    if w % want[0] == 0 and h % want[1] == 0 and w // want[0] == h // want[1]:
        pillow = np.asarray(Image.fromarray(ref.rgb).resize(want, Image.BOX))
        off = np.abs(ours - pillow).max()
        if off > 1:
            failures.append(f"{name} -s {size}: off Pillow's box filter by {off:.0f}")
        STATS.append((name, size, off))


STATS = []


DCX_NUMBER = struct.pack("<I", 987654321)


def dcx(pages, offsets=None):
    """A DCX file of the pages one after the other; `offsets` (a function
    of the pages' own offsets) gives another table (the pages start after it)."""
    entries = len(offsets([0] * len(pages))) if offsets else len(pages)
    at = 4 + 4 * (entries + 1)
    own = []
    for page in pages:
        own.append(at)
        at += len(page)
    table = offsets(own) if offsets else own
    return DCX_NUMBER + struct.pack(f"<{len(table)}I", *table) + b"\0\0\0\0" + b"".join(pages)


def check_dcx(thumbnailer, data, tmp, failures):
    rgb = (data / "convert/pillow-rgb.pcx").read_bytes()
    one_bit = (data / "convert/pillow-1bit.pcx").read_bytes()
    eight = (data / "pil-320x200.pcx").read_bytes()
    # (name, file, the page it must show, or None for no picture)
    cases = [
        ("three pages", dcx([rgb, one_bit, eight]), rgb),
        ("1-bit first", dcx([one_bit, rgb]), one_bit),
        # Page 1 starts past the end, page 2 (the file's last bytes) ends
        # early: page 3 is the first that reads.
        ("the first two pages do not read",
         dcx([eight, eight[:-3000]], lambda o: [1 << 30, o[1], o[0]]), eight),
        ("no page reads", dcx([eight[:-3000]], lambda o: [o[0], 3, 0xFFFFFFFF]), None),
    ]
    alone = Path(tmp) / "page.pcx"
    for name, file, page in cases:
        source = Path(tmp) / "pages.dcx"
        source.write_bytes(file)
        target = Path(tmp) / "dcx.png"
        try:
            if page is None:
                result = subprocess.run([thumbnailer, "-s", "0", str(source), str(target)],
                                        capture_output=True, text=True)
                if result.returncode != 1 or target.exists() or \
                        result.stderr.count("\n") != 1:
                    failures.append(f"DCX {name}: exit {result.returncode}, "
                                    f"{result.stderr!r}, PNG left: {target.exists()}")
                continue
            alone.write_bytes(page)
            for size in [0, 64]:
                run(thumbnailer, size, source, target).close()
                ours = target.read_bytes()
                run(thumbnailer, size, alone, target).close()
                if ours != target.read_bytes():
                    failures.append(f"DCX {name}: -s {size} is not its page's own PNG")
            if name == "three pages":
                with Image.open(source) as im, run(thumbnailer, 0, source, target) as png:
                    if not np.array_equal(np.asarray(im.convert("RGB")),
                                          np.asarray(png.convert("RGB"))):
                        failures.append(f"DCX {name}: the first page is not Pillow's")
        except Exception as e:  # noqa: BLE001
            failures.append(f"DCX {name}: {type(e).__name__}: {e}")
        for leftover in [alone, target]:
            if leftover.exists():
                leftover.unlink()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    thumbnailer, data = sys.argv[1], Path(sys.argv[2])
    failures = []
    files = sorted(p for p in list(data.glob("*.pcx")) + list((data / "convert").glob("*.pcx"))
                   if p.name not in NOT_COMPARED)
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            name = path.relative_to(data).as_posix()
            try:
                if path.parent.name == "convert" and path.name not in PILLOW_READS:
                    ref = ref_file_reference(path)
                else:
                    ref = pillow_reference(path)
                # A space and a percent sign in the name, as a URI escapes them.
                target = Path(tmp) / "out 100%.png"
                check_full_size(name, ref, run(thumbnailer, 0, path, target), failures)
                if ref.rgb is None:
                    continue
                h, w = ref.rgb.shape[:2]
                factors = [max(w, h) // k for k in common_factors(w, h)]
                for size in SIZES + factors:
                    check_thumbnail(name, ref, size, run(thumbnailer, size, path, target),
                                    failures)
                if os.listdir(tmp) != [target.name]:
                    failures.append(f"{name}: left {os.listdir(tmp)} behind")
            except Exception as e:  # noqa: BLE001  one file's failure does not stop the rest
                failures.append(f"{name}: {type(e).__name__}: {e}")
        check_dcx(thumbnailer, data, tmp, failures)
    print(f"{len(files)} pictures; {len(STATS)} thumbnails also against Pillow")
    if "-v" in os.environ.get("THUMBNAIL_TEST_FLAGS", ""):
        for s in STATS:
            print("%-45s %4d off Pillow by %d" % s)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
