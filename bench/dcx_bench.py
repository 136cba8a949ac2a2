#!/usr/bin/python3
"""DCX files whose tables point at a page cut short, against the same page
in a file of one entry, timed in the same run.

  one entry   the table names one page, whose header claims 8000 x 8000
              pixels and whose image data (literal bytes) ends long before
  same page   1023 entries, all pointing at that one page
  own copies  1023 distinct offsets, each at its own copy of the page's
              header, the headers one after the other before the data
  reversed    the own copies, the table from the last header to the first

at 1 MB and 10 MB, through the thumbnailer (-s 256), the gdk-pixbuf module
(gdk_pixbuf_new_from_file, and a GdkPixbufLoader fed 64 KiB pieces) and the
viewer (no page reads, so it says so before any display is opened). No file
has a page that reads: every reader fails, and the time is that of its
search. Each command runs as a whole process, several rounds in a shuffled
order (the module's loads timed inside Python, without its start);
printed: the median wall time and its ratio to the one-entry file of the
same size through the same reader.

    bench/dcx_bench.py BUILD_DIR [--rounds N] [--sizes MB,MB]
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DCX_NUMBER = struct.pack("<I", 987654321)
SIDE = 8000

CHILD = r'''
import sys, time
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib
mode, path = sys.argv[1], sys.argv[2]
start = time.perf_counter()
try:
    if mode == "file":
        GdkPixbuf.Pixbuf.new_from_file(path)
    else:
        loader = GdkPixbuf.PixbufLoader.new_with_type("pcx")
        with open(path, "rb") as f:
            while piece := f.read(65536):
                loader.write(piece)
        loader.close()
except GLib.Error:
    pass
print(time.perf_counter() - start)
'''


def header():
    h = bytearray(128)
    h[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<4h", h, 4, 0, 0, SIDE - 1, SIDE - 1)
    h[65] = 1
    struct.pack_into("<2h", h, 66, SIDE, 1)
    return bytes(h)


def table(offsets):
    return DCX_NUMBER + struct.pack(f"<{len(offsets)}I", *offsets) + b"\0\0\0\0"


def files(size):
    """(name, bytes) of each kind, all `size` bytes long."""
    h = header()
    one_start = 4 + 4 * 2
    many_start = 4 + 4 * 1024
    one = table([one_start]) + h
    same = table([many_start] * 1023) + h
    copies = [many_start + 128 * k for k in range(1023)]
    own = table(copies) + h * 1023
    reversed_ = table(copies[::-1]) + h * 1023
    return [(name, f + b"\1" * (size - len(f)))
            for name, f in [("one entry", one), ("same page", same), ("own copies", own),
                            ("reversed", reversed_)]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="1,10")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    thumbnailer = build / "thumbnailer" / "vistelo-thumbnailer"
    viewer = build / "viewer" / "vistelo"
    cache = build / "pixbuf_loader" / "loaders.cache"
    env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=str(cache))
    for name in ["DISPLAY", "WAYLAND_DISPLAY", "VISTELO_DISPLAY"]:
        env.pop(name, None)
    readers = {
        "thumbnailer": lambda p, out: [str(thumbnailer), "-s", "256", p, out],
        "module, file": lambda p, out: ["/usr/bin/python3", "-c", CHILD, "file", p],
        "module, pieces": lambda p, out: ["/usr/bin/python3", "-c", CHILD, "pieces", p],
        "viewer": lambda p, out: [str(viewer), p],
    }
    with tempfile.TemporaryDirectory() as tmp:
        runs = []
        for mb in [int(s) for s in args.sizes.split(",")]:
            for name, data in files(mb * 1000 * 1000):
                path = Path(tmp) / f"{mb}-{name.replace(' ', '-')}.pcx"
                path.write_bytes(data)
                for reader in readers:
                    runs.append((mb, name, reader, str(path)))
        times = {run[:3]: [] for run in runs}
        out = str(Path(tmp) / "out.png")
        for _ in range(args.rounds):
            random.shuffle(runs)
            for mb, name, reader, path in runs:
                start = time.perf_counter()
                result = subprocess.run(readers[reader](path, out), env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        text=True, check=False)
                took = time.perf_counter() - start
                if reader.startswith("module"):
                    took = float(result.stdout)  # the load alone, without Python's start
                times[(mb, name, reader)].append(took)
        print(f"{'size':>6} {'reader':16} {'table':12} {'median s':>9} {'x one entry':>12}")
        for (mb, name, reader) in sorted(times):
            median = statistics.median(times[(mb, name, reader)])
            reference = statistics.median(times[(mb, "one entry", reader)])
            print(f"{mb:>4}MB {reader:16} {name:12} {median:9.3f} {median / reference:12.1f}")


if __name__ == "__main__":
    main()
