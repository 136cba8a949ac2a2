#!/usr/bin/python3
"""Writes docs/web-phone.png, the README's picture of the web page on a
phone: the site that make web builds, in headless Chromium on a 390 x 844
touch screen, the sample picture dragged by a finger and enlarged by a
pinch, with the on-screen buttons a tap shows.

Usage: make_web_phone_screenshot.py [SITE]   (SITE: build-web/site)
"""

import pathlib
import sys
import time

REPO = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from web_test import PHONE, Page, Pointer, Site, controls_shown, open_browser  # noqa: E402

OUT = REPO / "docs" / "web-phone.png"


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else str(REPO / "build-web" / "site")
    with Site(site, {}) as served:
        driver = open_browser()
        try:
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                   {"enabled": True, "maxTouchPoints": 5})
            page = Page(driver, served)
            page.load("?pcx=sample.pcx")
            page.wait_until("the screen shown", lambda: page.visible("screen-box"))
            time.sleep(3.5)  # the fade-in
            pointer = Pointer(page)
            pointer.finger_drag((250, 150), (130, 90))
            pointer.pinch((160, 100), 80, 120)
            time.sleep(0.5)
            pointer.tap(160, 100)
            page.wait_until("the buttons shown", lambda: controls_shown(page), timeout=2)
            time.sleep(0.5)  # their fade
            driver.save_screenshot(str(OUT))
        finally:
            driver.quit()
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
