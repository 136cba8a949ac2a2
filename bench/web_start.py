#!/usr/bin/python3
"""How long the web page takes to start, in headless Chromium: from the
navigation to the program ready (Module.calledRun, the chooser usable), on
a first visit over the network (nothing stored yet) and on a visit answered
by the service worker's store with the network off, each on this machine's
own link and on a slow one (DevTools' emulated 10 Mbit/s, 40 ms), with and
without the processor slowed four times. Also the bytes each first visit
fetched and the weight of the whole site.

    make web && /usr/bin/python3 bench/web_start.py build-web/site [--rounds N]

Each figure is the median of N rounds (5 by default), every round in a
fresh browser profile; the store's figure is given as a ratio to the first
visit of the same round.
"""

import argparse
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from web_app_test import Server, copy_site  # noqa: E402
from web_test import open_browser  # noqa: E402

# Notes when the program is ready, as early as the page's clock allows.
WATCH_READY = """
    const watch = setInterval(() => {
      if (window.Module && Module.calledRun) {
        window.readyAt = performance.now();
        clearInterval(watch);
      }
    }, 1);"""

LINKS = {
    "local": None,
    "10 Mbit/s, 40 ms": {"latency": 40, "downloadThroughput": 10e6 / 8,
                         "uploadThroughput": 10e6 / 8},
}


def ready_at(driver, url):
    driver.get(url)
    for _ in range(400):
        at = driver.execute_script("return window.readyAt || null;")
        if at is not None:
            return at
        time.sleep(0.025)
    raise RuntimeError("the program did not start")


def one_round(server, link, slowdown):
    driver = open_browser()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_READY})
        driver.execute_cdp_cmd("Network.enable", {})
        if link:
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {"offline": False, **link})
        if slowdown > 1:
            driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": slowdown})
        first = ready_at(driver, server.url + "index.html")
        fetched = driver.execute_script("""
            return performance.getEntriesByType('resource').concat(
                performance.getEntriesByType('navigation'))
              .reduce((sum, e) => sum + e.transferSize, 0);""")
        for _ in range(400):
            if driver.execute_script("return !!navigator.serviceWorker.controller;"):
                break
            time.sleep(0.025)
        # Let the worker finish storing before the network goes.
        driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.ready.then(() => done());""")
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        server.down = True
        try:
            stored = ready_at(driver, server.url + "index.html")
        finally:
            server.down = False
        return first, stored, fetched
    finally:
        driver.quit()
        shutil.rmtree(driver.profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    weight = sum(os.path.getsize(os.path.join(args.site, n)) for n in os.listdir(args.site))
    print(f"the whole site: {weight / 1000:.0f} kB in {len(os.listdir(args.site))} files")
    folder = copy_site(args.site, {})
    try:
        with Server(folder) as server:
            print(f"{'link':18} {'cpu':>4} {'first visit':>12} {'from store':>11} {'ratio':>6} "
                  f"{'fetched':>8}")
            for name, link in LINKS.items():
                for slowdown in (1, 4):
                    runs = [one_round(server, link, slowdown) for _ in range(args.rounds)]
                    first = statistics.median(r[0] for r in runs)
                    stored = statistics.median(r[1] for r in runs)
                    ratio = statistics.median(r[1] / r[0] for r in runs)
                    fetched = statistics.median(r[2] for r in runs)
                    print(f"{name:18} {slowdown:>3}x {first:>9.0f} ms {stored:>8.0f} ms "
                          f"{ratio:>6.2f} {fetched / 1000:>5.0f} kB")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
