#!/usr/bin/python3
"""Times vistelo's PCX reader against other decoders on the same files.

Generates the pictures with make_pictures (photo-like and drawing-like, at
8000 x 6000 and 640 x 480), checks that our pixels are Pillow's, then times,
round after round in a shuffled order:

  in one process   LoadPCX (load_pcx --repeat) and Pillow's Image.open + load
  whole processes  load_pcx, Pillow (python3 -c), ImageMagick's
                   `convert FILE null:` (reads the whole picture into its pixel
                   cache, then discards it), netpbm's `pcxtoppm FILE`
                   (to /dev/null) and SDL_image's IMG_Load (sdl_image_load)

and prints the median of each, the speed in MB/s of decoded pixels, the
time as a multiple of ours in the same mode, and the peak memory of each
whole process (maximum resident set, from /usr/bin/time).

    bench/compare_peers.py BUILD_DIR [--rounds N] [--small-rounds N] [--core N]

With --core, the script and every program it runs are held to that one
core (so vistelo decodes on one thread, as Pillow does).
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

FILES = [
    ("photo", 8000, 6000),
    ("photo-high", 8000, 6000),
    ("runs1", 8000, 6000),
    ("drawing", 8000, 6000),
    ("photo", 640, 480),
    ("drawing", 640, 480),
]
IN_PROCESS_REPEATS = 3  # loads per in-process sample; the sample is their median


def run_quiet(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def whole_process_seconds(argv):
    start = time.perf_counter()
    run_quiet(argv)
    return time.perf_counter() - start


def max_rss_mb(argv):
    """Peak resident memory of one run, in MB (10^6 bytes)."""
    out = subprocess.run(
        ["/usr/bin/time", "-f", "%M"] + argv,
        check=True,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
    )
    return int(out.stderr.strip().splitlines()[-1]) * 1024 / 1e6


def pillow_seconds(path):
    times = []
    for _ in range(IN_PROCESS_REPEATS):
        start = time.perf_counter()
        with Image.open(path) as im:
            im.load()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def check_same_pixels(load_pcx, path):
    ours = subprocess.run([load_pcx, path, "--raw"], check=True, stdout=subprocess.PIPE).stdout
    with Image.open(path) as im:
        im.load()
        theirs = im.tobytes()
    if hashlib.sha256(ours).digest() != hashlib.sha256(theirs).digest():
        sys.exit(f"{path}: LoadPCX and Pillow decode different pixels")


def decoders(build, path):
    """(name, mode, how to time one sample, argv for the memory figure)."""
    load_pcx = os.path.join(build, "bench", "load_pcx")
    sdl = os.path.join(build, "bench", "sdl_image_load")
    pillow_cmd = [sys.executable, "-c",
                  "import sys; from PIL import Image; Image.open(sys.argv[1]).load()", path]
    out = [
        ("vistelo LoadPCX", "in-process",
         lambda: float(subprocess.run([load_pcx, path, "--repeat", str(IN_PROCESS_REPEATS)],
                                      check=True, stdout=subprocess.PIPE, text=True).stdout),
         None),
        ("Pillow open+load", "in-process", lambda: pillow_seconds(path), None),
        ("vistelo load_pcx", "process", lambda: whole_process_seconds([load_pcx, path]),
         [load_pcx, path]),
        ("Pillow (python3 -c)", "process", lambda: whole_process_seconds(pillow_cmd), pillow_cmd),
    ]
    if shutil.which("convert"):
        argv = ["convert", path, "null:"]
        out.append(("ImageMagick convert null:", "process",
                    lambda argv=argv: whole_process_seconds(argv), argv))
    if shutil.which("pcxtoppm"):
        argv = ["pcxtoppm", path]
        out.append(("netpbm pcxtoppm", "process", lambda argv=argv: whole_process_seconds(argv), argv))
    if os.path.exists(sdl):
        argv = [sdl, path]
        out.append(("SDL_image IMG_Load", "process", lambda argv=argv: whole_process_seconds(argv), argv))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="build directory configured with -DVISTELO_BENCH=ON")
    parser.add_argument("--rounds", type=int, default=7, help="samples of each, large files")
    parser.add_argument("--small-rounds", type=int, default=21, help="samples, 640 x 480")
    parser.add_argument("--core", type=int, help="run everything on this one core")
    args = parser.parse_args()
    if args.core is not None:
        os.sched_setaffinity(0, {args.core})  # inherited by every program started

    make_pictures = os.path.join(args.build, "bench", "make_pictures")
    load_pcx = os.path.join(args.build, "bench", "load_pcx")
    for tool in (make_pictures, load_pcx):
        if not os.path.exists(tool):
            sys.exit(f"{tool} is missing: build with -DVISTELO_BENCH=ON first")

    rng = random.Random(1)
    with tempfile.TemporaryDirectory(prefix="vistelo-peers-") as folder:
        print(f"{'file':<27} {'decoder':<26} {'mode':<10} {'median ms':>10} {'MB/s':>8} "
              f"{'x ours':>7} {'max RSS MB':>10}")
        for kind, width, height in FILES:
            run_quiet([make_pictures, folder, kind, str(width), str(height)])
            path = os.path.join(folder, f"{kind}-{width}x{height}.pcx")
            check_same_pixels(load_pcx, path)
            pixels = width * height
            rounds = args.rounds if pixels > 1_000_000 else args.small_rounds
            entries = decoders(args.build, path)
            samples = {name: [] for name, _, _, _ in entries}
            for entry in entries:  # once to warm the page cache and the libraries
                entry[2]()
            for _ in range(rounds):
                order = entries[:]
                rng.shuffle(order)
                for name, _, sample, _ in order:
                    samples[name].append(sample())
            medians = {name: statistics.median(s) for name, s in samples.items()}
            ours = {"in-process": medians["vistelo LoadPCX"],
                    "process": medians["vistelo load_pcx"]}
            label = f"{kind} {width}x{height} ({os.path.getsize(path) / 1e6:.1f} MB)"
            for name, mode, _, rss_argv in entries:
                t = medians[name]
                rss = f"{max_rss_mb(rss_argv):10.1f}" if rss_argv else f"{'':>10}"
                print(f"{label:<27} {name:<26} {mode:<10} {t * 1e3:10.2f} {pixels / t / 1e6:8.0f} "
                      f"{t / ours[mode]:7.2f} {rss}")
                label = ""
            sys.stdout.flush()
    print(f"\nmedians of {args.rounds} samples (640 x 480: {args.small_rounds}); an in-process "
          f"sample is the median of {IN_PROCESS_REPEATS} loads in one process; "
          "MB/s counts decoded pixels (one byte each); x ours = time / our time in the same mode")


if __name__ == "__main__":
    main()
