#!/usr/bin/python3
"""The web page's reader against the native one, in one run: the median
time of decoding the 8000 x 6000 photo-like picture in headless Chromium,
with WebAssembly's vectors (what the page loads where the browser has
them) and without (what it loads elsewhere), and the native reader on one
core (load_pcx, pinned with taskset), each given as a ratio to the native
one.

    make bench    (or: web_decode.py BENCH_BUILD WEB_BENCH_BUILD [--rounds N] [--core C])

BENCH_BUILD is the native benchmark build (make_pictures, load_pcx);
WEB_BENCH_BUILD the Emscripten build with -DVISTELO_BENCH=ON (decode-site/).
The readers are timed in turn, round after round, so a busy machine slows
them alike; each figure is the median over the rounds of each round's median.

Each reader is timed both ways: a decode after others in the same process
or page ("again": its memory already the program's), and the first one in
a fresh process or page ("first"). A fresh page's memory costs its first
write of each 4 KiB page (a native program asks for 2 MiB pages); the page
writes it while it waits for a picture (web/warm_memory.h), so the first
decode is timed both at once, as the page starts, and after the page has
waited a second, as it does while a user chooses a file.
"""

import argparse
import functools
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from web_test import open_browser  # noqa: E402

REPEATS = 9


def serve(folder):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def page_ms(driver, base, build, name, repeats, waited=None):
    """The median ms of `repeats` decodes in a fresh page; with `waited`
    seconds, the page first waits that long as the viewer's does for a
    picture (the second value returned: whether its memory was made ready
    in that time)."""
    driver.get(f"{base}/index.html?build={build}")
    driver.set_script_timeout(300)
    for _ in range(200):
        if driver.execute_script("return !!(window.Module && Module.calledRun);"):
            break
        time.sleep(0.05)
    ready = None
    if waited is not None:
        driver.execute_script("waitLikeThePage();")
        time.sleep(waited)
        ready = driver.execute_script("return warmed();")
    ms = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"decodeMs('{name}', {repeats}).then(done, e => done(-2));")
    if ms < 0:
        raise RuntimeError(f"the page could not decode {name} ({build})")
    return ms, ready


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_build")
    parser.add_argument("web_bench_build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--core", type=int, default=None)
    args = parser.parse_args()
    site = os.path.join(args.web_bench_build, "decode-site")
    if not os.path.exists(os.path.join(site, "decode-simd128.wasm")):
        print("web_decode: no Emscripten benchmark build at", site, "- skipped")
        return 0
    core = args.core if args.core is not None else min(os.sched_getaffinity(0))
    folder = tempfile.mkdtemp(prefix="vistelo-decode-")
    try:
        for name in os.listdir(site):
            shutil.copy(os.path.join(site, name), folder)
        made = subprocess.run([os.path.join(args.bench_build, "bench", "make_pictures"), folder,
                               "photo", "8000", "6000"], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.split()[0]
        name = os.path.basename(made)
        load_pcx = os.path.join(args.bench_build, "bench", "load_pcx")
        server = serve(folder)
        base = f"http://127.0.0.1:{server.server_address[1]}"
        driver = open_browser()
        rows = {"native, one core, again": [], "native, one core, first": [],
                "page, SIMD128, again": [], "page, no SIMD, again": [],
                "page, SIMD128, first, at once": [], "page, no SIMD, first, at once": [],
                "page, SIMD128, first, after 1 s": [], "page, no SIMD, first, after 1 s": []}
        unready = 0

        def native(repeats):
            return 1000 * float(subprocess.run(
                ["taskset", "-c", str(core), load_pcx, made, "--repeat", str(repeats)],
                check=True, stdout=subprocess.PIPE, text=True).stdout)

        try:
            for _ in range(args.rounds):
                rows["native, one core, again"].append(native(REPEATS))
                rows["native, one core, first"].append(
                    statistics.median(native(1) for _ in range(REPEATS)))
                for label, build in (("SIMD128", "decode-simd128"), ("no SIMD", "decode-plain")):
                    rows[f"page, {label}, again"].append(
                        page_ms(driver, base, build, name, REPEATS)[0])
                    rows[f"page, {label}, first, at once"].append(
                        page_ms(driver, base, build, name, 1)[0])
                    ms, ready = page_ms(driver, base, build, name, 1, waited=1.0)
                    rows[f"page, {label}, first, after 1 s"].append(ms)
                    unready += 0 if ready else 1
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
            server.shutdown()
        reference = statistics.median(rows["native, one core, again"])
        print(f"Decoding {name} ({args.rounds} rounds of {REPEATS}; native pinned to core {core})")
        print(f"{'reader':<34} {'median ms':>10} {'x native again':>15}")
        for label, values in rows.items():
            ms = statistics.median(values)
            print(f"{label:<34} {ms:>10.2f} {ms / reference:>15.2f}")
        if unready:
            print(f"({unready} of the waits of 1 s ended before the page's memory was ready)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
