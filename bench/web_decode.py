#!/usr/bin/python3
"""The web page's reader against the native one, in one run: the median
time of decoding the 8000 x 6000 photo-like picture in headless Chromium,
with WebAssembly's vectors (what the page loads where the browser has
them) and without (what it loads elsewhere), and the native reader on one
core (load_pcx --repeat, pinned with taskset), each given as a ratio to
the native one.

    make bench    (or: web_decode.py BENCH_BUILD WEB_BENCH_BUILD [--rounds N] [--core C])

BENCH_BUILD is the native benchmark build (make_pictures, load_pcx);
WEB_BENCH_BUILD the Emscripten build with -DVISTELO_BENCH=ON (decode-site/).
The three are timed in turn, round after round, so a busy machine slows
them alike; each figure is the median over the rounds of each round's median.
The "first" rows are one decode on a freshly loaded page, as the page
decodes a picture it opens: the browser may still be running its quick
first compilation of the program then.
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


def page_ms(driver, base, build, name, repeats):
    driver.get(f"{base}/index.html?build={build}")
    driver.set_script_timeout(300)
    for _ in range(200):
        if driver.execute_script("return !!(window.Module && Module.calledRun);"):
            break
        driver.implicitly_wait(0.05)
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"decodeMs('{name}', {repeats}).then(done, e => done(-2));")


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
        rows = {"native, one core": [], "page, SIMD128": [], "page, no SIMD": [],
                "page, SIMD128, first": [], "page, no SIMD, first": []}
        try:
            for _ in range(args.rounds):
                rows["native, one core"].append(1000 * float(subprocess.run(
                    ["taskset", "-c", str(core), load_pcx, made, "--repeat", str(REPEATS)],
                    check=True, stdout=subprocess.PIPE, text=True).stdout))
                for label, build, repeats in (
                        ("page, SIMD128, first", "decode-simd128", 1),
                        ("page, no SIMD, first", "decode-plain", 1),
                        ("page, SIMD128", "decode-simd128", REPEATS),
                        ("page, no SIMD", "decode-plain", REPEATS)):
                    ms = page_ms(driver, base, build, name, repeats)
                    if ms < 0:
                        raise RuntimeError(f"the page could not decode {name} ({build})")
                    rows[label].append(ms)
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
            server.shutdown()
        native = statistics.median(rows["native, one core"])
        print(f"Decoding {name} ({args.rounds} rounds of {REPEATS}; native pinned to core {core})")
        print(f"{'reader':<20} {'median ms':>10} {'x native':>9}")
        for label, values in rows.items():
            ms = statistics.median(values)
            print(f"{label:<20} {ms:>10.2f} {ms / native:>9.2f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
