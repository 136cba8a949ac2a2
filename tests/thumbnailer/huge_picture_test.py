#!/usr/bin/python3
"""The thumbnailer on a picture of 32766 x 32767 pixels (1 GiB): its peak
resident memory, thumbnailing and exporting at full size, stays under
64 MiB; and a run ended by SIGTERM half way leaves nothing behind.

Usage: huge_picture_test.py THUMBNAILER [LIMIT_MIB]

Measures, does not time (bench/thumbnail_bench.py does). Exits 0 when all
is well, 1 on a failure.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

REPO = Path(__file__).resolve().parents[2]


def peak_mib(argv):
    """Exit status and peak resident memory of one run of argv. The kernel
    counts the forked copy of this Python process too (its size before the
    exec), so the figure is an upper bound, a dozen MiB over the truth."""
    proc = subprocess.Popen(argv, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode()
    proc.stderr.close()
    return proc.returncode, usage.ru_maxrss / 1024, err


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    thumbnailer = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) == 3 else 64
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        picture = Path(tmp) / "huge.pcx"
        subprocess.run(["/usr/bin/python3", REPO / "tools" / "make_huge_picture.py", picture],
                       check=True)
        out = Path(tmp) / "out"
        out.mkdir()
        for size, want in (("256", (256, 256)), ("0", (32766, 32767))):
            png = out / f"huge-{size}.png"
            code, mib, err = peak_mib([thumbnailer, "-s", size, str(picture), str(png)])
            print(f"-s {size}: exit {code}, peak resident memory {mib:.1f} MiB")
            if code != 0:
                failures.append(f"-s {size}: exit {code}: {err.strip()}")
                continue
            if mib >= limit:
                failures.append(f"-s {size}: peak resident memory {mib:.1f} MiB, limit {limit}")
            Image.MAX_IMAGE_PIXELS = None  # only the size is read
            with Image.open(png) as im:
                if im.size != want:
                    failures.append(f"-s {size}: {im.size}, want {want}")
            png.unlink()

        # Ended half way: the temporary file appears beside the output, the
        # signal removes it, and the output never appears.
        png = out / "ended.png"
        proc = subprocess.Popen([thumbnailer, "-s", "0", str(picture), str(png)])
        seen = False
        deadline = time.monotonic() + 60
        while proc.poll() is None and time.monotonic() < deadline:
            if any(p.name.startswith(".ended.png.") for p in out.iterdir()):
                seen = True
                time.sleep(0.05)
                proc.send_signal(signal.SIGTERM)
                break
            time.sleep(0.001)
        proc.wait()
        if not seen:
            failures.append("no temporary file was seen beside the output")
        elif proc.returncode != -signal.SIGTERM:
            failures.append(f"SIGTERM: exit {proc.returncode}")
        left = sorted(p.name for p in out.iterdir())
        if seen and left:
            failures.append(f"SIGTERM left {left} behind")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
