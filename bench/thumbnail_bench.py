#!/usr/bin/python3
"""Times vistelo-thumbnailer and measures its peak memory, against
references measured in the same run.

  1 GiB pictures (32766 x 32767, tools/make_huge_picture.py: "runs", long
  runs, and "mixed", half literals): a 256-pixel thumbnail, against reading
  the whole picture into memory with LoadPCX (load_pcx) and reading the
  file's bytes (cat to /dev/null).
  An 8000 x 6000 photo-like picture (make_pictures): the thumbnail against
  Pillow (open, then Image.thumbnail with its box filter, save as PNG) and
  ImageMagick (convert -thumbnail 256x256).

  8000 x 6000 pictures on one core (make_pictures: photo-high, drawing,
  runs1, and the photo-high picture as 24-bit "rgb" and as 16 colours in
  four bit planes "planes"): `-s 256` and `-s 512` against Pillow's open +
  thumbnail((SIZE, SIZE), BOX) + save timed inside Python (so without
  Python's start), as the ratio Pillow / vistelo; the 24-bit and planar
  pictures also against the 8-bit photo-high one (same pixel count).
  The same pictures on one core and on 8 of the cores the script may use,
  in one run (the thumbnailer shares large pictures out among threads).

  DCX files whose first page is the 8000 x 6000 photo-like picture, alone
  and with two small pages after it (24-bit, so the file's last bytes are
  no colours of the first page): the thumbnail against that of the same
  picture as a PCX file (all cores).

Every command runs as a whole process, several rounds in a shuffled order;
the median wall time is printed with its ratio to the reference, and the
peak resident memory of one run (from /usr/bin/time, which counts its own
fork too: about 1.5 MiB).

    bench/thumbnail_bench.py BUILD_DIR [--rounds N] [--one-core-only | --dcx-only]
"""

import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def seconds(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_mib(argv):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1]) / 1024


def table(title, commands, reference, rounds):
    times = {name: [] for name, _ in commands}
    for _ in range(rounds):
        order = list(commands)
        random.shuffle(order)
        for name, argv in order:
            times[name].append(seconds(argv))
    ref = statistics.median(times[reference])
    print(f"\n{title}\n")
    print(f"| command | median s | vs {reference} | peak MiB |")
    print("|---|---:|---:|---:|")
    for name, argv in commands:
        t = statistics.median(times[name])
        print(f"| {name} | {t:.3f} | {t / ref:.2f} | {peak_mib(argv):.1f} |")


PILLOW_TIMED = """
import sys, time
from PIL import Image
path, size, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
start = time.perf_counter()
im = Image.open(path)
im.thumbnail((size, size), Image.BOX)
im.save(out)
print(time.perf_counter() - start)
"""


def pillow_seconds(path, size, png):
    out = subprocess.run(["/usr/bin/python3", "-c", PILLOW_TIMED, path, str(size), png],
                         check=True, stdout=subprocess.PIPE, text=True)
    return float(out.stdout.strip())


# The 8000 x 6000 pictures both tables time, by kind.
BIG_KINDS = ["photo-high", "drawing", "runs1", "rgb", "planes"]


def make_big_pictures(build, tmp):
    """Writes the 8000 x 6000 pictures of BIG_KINDS; their paths by kind."""
    make_pictures = build / "bench" / "make_pictures"
    paths = {}
    for kind in BIG_KINDS:
        subprocess.run([make_pictures, tmp, kind, "8000", "6000"], check=True,
                       stdout=subprocess.DEVNULL)
        paths[kind] = str(Path(tmp) / f"{kind}-8000x6000.pcx")
    return paths


def one_core_table(build, tmp, rounds, paths):
    """vistelo-thumbnailer against Pillow in the same run, one core."""
    thumbnailer = build / "thumbnailer" / "vistelo-thumbnailer"
    kinds = BIG_KINDS
    pillow_reads = {"photo-high", "drawing", "runs1", "rgb"}
    png = str(Path(tmp) / "thumb.png")
    jobs = [(kind, size, who) for kind in kinds for size in (256, 512)
            for who in (("vistelo", "Pillow") if kind in pillow_reads else ("vistelo",))]
    times = {job: [] for job in jobs}
    for _ in range(rounds):
        random.shuffle(jobs)
        for kind, size, who in jobs:
            if who == "vistelo":
                t = seconds([thumbnailer, "-s", str(size), paths[kind], png])
            else:
                t = pillow_seconds(paths[kind], size, png)
            times[(kind, size, who)].append(t)
    med = {job: statistics.median(t) for job, t in times.items()}
    print("\n8000 x 6000, one core: vistelo-thumbnailer (whole process) against Pillow "
          "(open + thumbnail(BOX) + save, timed in Python)\n")
    print("| picture | -s | vistelo s | Pillow s | Pillow / vistelo | vs photo-high | "
          "vistelo peak MiB |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for kind in kinds:
        for size in (256, 512):
            v = med[(kind, size, "vistelo")]
            p = med.get((kind, size, "Pillow"))
            pillow = f"{p:.3f}" if p else "-"
            ratio = f"{p / v:.1f}" if p else "-"
            vs8 = v / med[("photo-high", size, "vistelo")]
            rss = peak_mib([thumbnailer, "-s", str(size), paths[kind], png])
            print(f"| {kind} | {size} | {v:.4f} | {pillow} | {ratio} | {vs8:.2f} | {rss:.1f} |")


def cores_table(build, tmp, rounds, one_core, many, paths):
    """The same pictures on one core and on `many` cores, in one run."""
    thumbnailer = build / "thumbnailer" / "vistelo-thumbnailer"
    kinds = BIG_KINDS
    png = str(Path(tmp) / "thumb.png")
    jobs = [(kind, size, cores) for kind in kinds for size in (256, 512)
            for cores in ("one", "many")]
    times = {job: [] for job in jobs}
    for _ in range(rounds):
        random.shuffle(jobs)
        for kind, size, cores in jobs:
            os.sched_setaffinity(0, one_core if cores == "one" else many)
            times[(kind, size, cores)].append(
                seconds([thumbnailer, "-s", str(size), paths[kind], png]))
    print(f"\n8000 x 6000 on one core and on {len(many)} cores\n")
    print(f"| picture | -s | one core s | {len(many)} cores s | speed-up | peak MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    for kind in kinds:
        for size in (256, 512):
            one = statistics.median(times[(kind, size, "one")])
            several = statistics.median(times[(kind, size, "many")])
            os.sched_setaffinity(0, many)
            rss = peak_mib([thumbnailer, "-s", str(size), paths[kind], png])
            print(f"| {kind} | {size} | {one:.4f} | {several:.4f} | {one / several:.2f} | "
                  f"{rss:.1f} |")


def dcx_file(pages):
    """A DCX file of the given PCX files' bytes, as pages in that order."""
    table_bytes = 4 + 4 * (len(pages) + 1)
    offsets, at = [], table_bytes
    for page in pages:
        offsets.append(at)
        at += len(page)
    return (struct.pack("<I", 987654321) + struct.pack(f"<{len(pages)}I", *offsets)
            + b"\0\0\0\0" + b"".join(pages))


def dcx_table(build, tmp, rounds, photo):
    """The photo-like picture as the first page of a DCX file against the
    same picture as a PCX file, in one run."""
    thumbnailer = build / "thumbnailer" / "vistelo-thumbnailer"
    make_pictures = build / "bench" / "make_pictures"
    subprocess.run([make_pictures, tmp, "rgb", "320", "200"], check=True,
                   stdout=subprocess.DEVNULL)
    small = (Path(tmp) / "rgb-320x200.pcx").read_bytes()
    picture = Path(photo).read_bytes()
    one = Path(tmp) / "photo-one-page.dcx"
    one.write_bytes(dcx_file([picture]))
    three = Path(tmp) / "photo-then-two.dcx"
    three.write_bytes(dcx_file([picture, small, small]))
    png = str(Path(tmp) / "thumb.png")
    table("8000 x 6000 photo-like as a DCX page (-s 256, all cores)", [
        ("PCX file", [thumbnailer, "-s", "256", photo, png]),
        ("DCX, one page", [thumbnailer, "-s", "256", str(one), png]),
        ("DCX, two small pages after", [thumbnailer, "-s", "256", str(three), png]),
    ], "PCX file", rounds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=2,
                        help="the core the one-core table runs on")
    parser.add_argument("--one-core-only", action="store_true")
    parser.add_argument("--dcx-only", action="store_true")
    args = parser.parse_args()
    build = Path(args.build)
    thumbnailer = build / "thumbnailer" / "vistelo-thumbnailer"
    load_pcx = build / "bench" / "load_pcx"
    make_pictures = build / "bench" / "make_pictures"
    magick = shutil.which("convert-im6.q16") or shutil.which("convert")
    with tempfile.TemporaryDirectory() as tmp:
        if args.dcx_only:
            subprocess.run([make_pictures, tmp, "photo", "8000", "6000"], check=True,
                           stdout=subprocess.DEVNULL)
            dcx_table(build, tmp, max(args.rounds, 11), str(Path(tmp) / "photo-8000x6000.pcx"))
            return 0
        cores = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {args.core})  # inherited by every program started
        big = make_big_pictures(build, tmp)
        one_core_table(build, tmp, max(args.rounds, 7), big)
        many = set(sorted(cores)[:8])
        if len(many) > 1:
            cores_table(build, tmp, max(args.rounds, 7), {args.core}, many, big)
        os.sched_setaffinity(0, cores)
        for path in big.values():
            Path(path).unlink()
        if args.one_core_only:
            return 0
        for kind in ("runs", "mixed"):
            path = Path(tmp) / f"huge-{kind}.pcx"
            subprocess.run(["/usr/bin/python3", REPO / "tools" / "make_huge_picture.py", path,
                            kind], check=True)
            size = path.stat().st_size / 1e6
            png = str(Path(tmp) / "thumb.png")
            table(f"32766 x 32767, {kind} ({size:.0f} MB of file)", [
                ("vistelo-thumbnailer -s 256", [thumbnailer, "-s", "256", path, png]),
                ("load_pcx (LoadPCX)", [load_pcx, path]),
                ("cat > /dev/null", ["cat", path]),
            ], "load_pcx (LoadPCX)", args.rounds)
            path.unlink()
        subprocess.run([make_pictures, tmp, "photo", "8000", "6000"], check=True,
                       stdout=subprocess.DEVNULL)
        photo = str(Path(tmp) / "photo-8000x6000.pcx")
        png = str(Path(tmp) / "thumb.png")
        pillow = ("from PIL import Image; im = Image.open(%r); "
                  "im.thumbnail((256, 256), Image.BOX); im.save(%r)" % (photo, png))
        commands = [
            ("vistelo-thumbnailer -s 256", [thumbnailer, "-s", "256", photo, png]),
            ("Pillow thumbnail", ["/usr/bin/python3", "-c", pillow]),
        ]
        if magick:
            commands.append(("ImageMagick -thumbnail", [magick, photo, "-thumbnail",
                                                        "256x256", png]))
        table("8000 x 6000 photo-like", commands, "vistelo-thumbnailer -s 256", args.rounds)
        dcx_table(build, tmp, max(args.rounds, 11), photo)
    return 0


if __name__ == "__main__":
    sys.exit(main())
