#!/usr/bin/python3
"""The shared-out reader against the one-thread reader, on a quiet machine
and on a loaded one (a busy process on every core this process may use):
the median time of loading the 8000 x 6000 photo-like picture from a file
with LoadPCX (all cores) and with the one-thread reader, each given as a
ratio to the one-thread time of the same load. The two are timed in turn,
round after round, so that the load falls on both alike; each round (the
median of REPEATS loads of each, in a process of their own) gives a ratio
too, and the median and the worst of those are shown. The "load by load"
rows time the two in one process, a load of each in turn (load_pcx
--side-by-side), so that the two of a round meet the same load within
milliseconds, not a process apart.

    make bench    (or: loaded_bench.py BENCH_BUILD [--rounds N] [--load N ...])

--load gives the busy processes a core for each run (0 quiet; 1 and 2 by
default besides it). --before OTHER_BUILD times that build's all-cores load
too, in the same rounds (a change's before and after).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

REPEATS = 9


def busy(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--load", type=int, nargs="*", default=[0, 1, 2])
    parser.add_argument("--kind", default="photo")
    parser.add_argument("--before", default=None)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    folder = tempfile.mkdtemp(prefix="vistelo-loaded-")
    try:
        made = subprocess.run([os.path.join(args.build, "bench", "make_pictures"), folder,
                               args.kind, "8000", "6000"], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.split()[0]
        load_pcx = os.path.join(args.build, "bench", "load_pcx")

        def ms(*more, program=load_pcx):
            return 1000 * float(subprocess.run([program, made, "--repeat", str(REPEATS), *more],
                                               check=True, stdout=subprocess.PIPE,
                                               text=True).stdout)

        print(f"Loading {os.path.basename(made)} from a file, {cores} cores "
              f"({args.rounds} rounds of {REPEATS})")
        print(f"{'busy processes':<22} {'one thread ms':>14} {'all cores ms':>13} {'x one thread':>13}"
              f" {'rounds: median':>15} {'worst':>6}")
        for per_core in args.load:
            workers = busy(per_core * cores)
            try:
                one, shared, before, pairs = [], [], [], []
                for _ in range(args.rounds):
                    one.append(ms("--one-thread"))
                    shared.append(ms())
                    pairs.append(tuple(1000 * float(t) for t in subprocess.run(
                        [load_pcx, made, "--repeat", str(REPEATS), "--side-by-side"], check=True,
                        stdout=subprocess.PIPE, text=True).stdout.split()))
                    if args.before:
                        before.append(ms(program=os.path.join(args.before, "bench", "load_pcx")))
            finally:
                for w in workers:
                    w.kill()
                for w in workers:
                    w.wait()
            label = "none (quiet)" if per_core == 0 else f"{per_core} a core ({per_core * cores})"
            o, s = statistics.median(one), statistics.median(shared)
            # Each round's own ratio, its two readers timed side by side.
            ratios = [b / a for a, b in zip(one, shared)]
            print(f"{label:<22} {o:>14.2f} {s:>13.2f} {s / o:>13.2f}"
                  f" {statistics.median(ratios):>15.2f} {max(ratios):>6.2f}")
            if before:
                ratios = [b / a for a, b in zip(one, before)]
                print(f"{'  before':<22} {'':>14} {statistics.median(before):>13.2f}"
                      f" {statistics.median(before) / o:>13.2f}"
                      f" {statistics.median(ratios):>15.2f} {max(ratios):>6.2f}")
            if pairs:
                ratios = [b / a for a, b in pairs]
                print(f"{'  load by load':<22} {statistics.median(a for a, _ in pairs):>14.2f}"
                      f" {statistics.median(b for _, b in pairs):>13.2f} {'':>13}"
                      f" {statistics.median(ratios):>15.2f} {max(ratios):>6.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
