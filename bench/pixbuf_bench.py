#!/usr/bin/python3
"""The gdk-pixbuf module's memory over its pixbuf and its time, against
Pillow reading the same file in the same run.

  A 6000 x 6000 24-bit picture of runs (103 MiB of pixbuf) and the 1 GiB
  256-colour picture (tools/make_huge_picture.py runs, 34 MB of file):
  gdk_pixbuf_new_from_file, a GdkPixbufLoader fed 64 KiB pieces, and
  gdk_pixbuf_new_from_file_at_size 256 (through the loader).

  And against gdk-pixbuf's own uncompressed BMP loader on the same pixels
  (Pillow writes the BMP): the 8000 x 6000 photo-like, drawing and 24-bit
  pictures of make_pictures, from the file and in 4 KiB pieces.

Each load runs in a fresh Python process (BUILD_DIR's private loaders.cache);
printed: the median wall time of the load alone over the rounds, its ratio
to Pillow's open + load + convert("RGB") of the same file, and the peak
resident memory over the process's start, less the pixbuf's own size.

    bench/pixbuf_bench.py BUILD_DIR [--rounds N]
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]

CHILD = r'''
import os, resource, sys, time
mode, path = sys.argv[1], sys.argv[2]
if mode == "pillow":
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
else:
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
if mode == "pillow":
    with Image.open(path) as im:
        im.load()
        rgb = im.convert("RGB")
    size = rgb.width * rgb.height * 3
elif mode == "file":
    p = GdkPixbuf.Pixbuf.new_from_file(path)
elif mode == "at-size":
    p = GdkPixbuf.Pixbuf.new_from_file_at_size(path, 256, 256)
else:
    loader = GdkPixbuf.PixbufLoader()
    step = 4096 if mode == "pieces4k" else 65536
    with open(path, "rb") as f:
        while piece := f.read(step):
            loader.write(piece)
    loader.close()
    p = loader.get_pixbuf()
took = time.perf_counter() - start
if mode != "pillow":
    size = p.get_rowstride() * p.get_height()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(took, (peak - base * 1024 - size) / 2**20)
'''


def rgb_picture(path, side=6000):
    h = bytearray(128)
    h[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<4h", h, 4, 0, 0, side - 1, side - 1)
    h[65] = 3
    struct.pack_into("<2h", h, 66, side, 1)
    with open(path, "wb") as f:
        f.write(h)
        for y in range(side):
            line = bytearray()
            for plane in range(3):
                left, v = side, (y * 7 + plane * 50) % 192
                while left:
                    n = min(63, left)
                    line += bytes([0xC0 | n, v])
                    left -= n
                    v = (v + 13) % 192
            f.write(line)


def bmp_of(pcx, bmp):
    """The same pixels as an uncompressed BMP, written by Pillow."""
    subprocess.run([sys.executable, "-c",
                    "import sys\nfrom PIL import Image\nImage.MAX_IMAGE_PIXELS = None\n"
                    "Image.open(sys.argv[1]).save(sys.argv[2])", str(pcx), str(bmp)], check=True)


def run(mode, path, env):
    out = subprocess.run([sys.executable, "-c", CHILD, mode, str(path)], env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    cache = Path(args.build).resolve() / "pixbuf_loader" / "loaders.cache"
    env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=str(cache))
    with tempfile.TemporaryDirectory() as tmp:
        rgb = Path(tmp) / "rgb-6000.pcx"
        rgb_picture(rgb)
        huge = Path(tmp) / "huge-runs.pcx"
        subprocess.run([sys.executable, str(REPO / "tools/make_huge_picture.py"), str(huge), "runs"],
                       check=True)
        make_pictures = Path(args.build).resolve() / "bench" / "make_pictures"
        against_bmp = []
        for kind in ("photo", "drawing", "rgb"):
            subprocess.run([str(make_pictures), tmp, kind, "8000", "6000"], check=True,
                           capture_output=True)
            pcx = Path(tmp) / f"{kind}-8000x6000.pcx"
            bmp = pcx.with_suffix(".bmp")
            bmp_of(pcx, bmp)
            against_bmp.append((pcx, bmp))
        for pcx, bmp in against_bmp:
            print(pcx.name, "against the same pixels as a BMP")
            for mode in ("file", "pieces4k"):
                times = {}
                for path in (bmp, pcx):
                    times[path] = statistics.median(run(mode, path, env)[0]
                                                    for _ in range(args.rounds))
                print(f"  {mode:8s} BMP {times[bmp] * 1000:7.1f} ms  PCX {times[pcx] * 1000:7.1f} ms"
                      f"  {times[pcx] / times[bmp]:5.2f} x BMP")
        cases = [(rgb, ["pillow", "file", "pushed", "pieces4k", "at-size"]), (huge, ["at-size"])]
        for path, modes in cases:
            print(path.name)
            reference = None
            for mode in modes:
                results = [run(mode, path, env) for _ in range(args.rounds)]
                took = statistics.median(r[0] for r in results)
                over = max(r[1] for r in results)
                if mode == "pillow":
                    reference = took
                ratio = f"  {took / reference:5.2f} x Pillow" if reference else ""
                print(f"  {mode:8s} {took * 1000:8.1f} ms{ratio}  {over:7.1f} MiB over the pixels")


if __name__ == "__main__":
    main()
