#!/usr/bin/python3
"""The web page's SVGA modes in headless Chromium: on a phone held upright
the mode button steps from mode 13h through the modes the viewport can show
to the page's own (`tela`), whose canvas is the viewport in device pixels
with the picture drawn on it one to one; a wider window lays the same
canvas out again, and the mode after `tela` is mode 13h in its 4:3 box.

Usage: web_modes_test.py SITE
Exits 0 when all is well, 1 on a failure, 77 when Chromium, its driver or
Selenium are missing.
"""

import os
import shutil
import sys
from io import BytesIO

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_test import (PHONE, SKIPPED, Failure, Page, Pointer, Site, check_screen_box,  # noqa: E402
                      open_browser, tools_at_hand)

STATUS_ROW = 16  # the 8 x 16 text row at the bottom of the SVGA modes


def tall_picture():
    """A picture taller than wide, larger than the phone's screen, in 256
    colours of 8 bits that 6 bits could not tell apart."""
    y, x = np.mgrid[0:2000, 0:900]
    pixels = ((x * 5 + y * 3 + (x // 7) * (y // 11)) % 256).astype(np.uint8)
    image = Image.fromarray(pixels, "P")
    palette = []
    for i in range(256):
        palette += [(i * 29 + 3) % 256, (255 - i) | 1, (i * 13 + 1) % 256]
    image.putpalette(palette)
    out = BytesIO()
    image.save(out, format="PCX")
    return out.getvalue(), np.array(palette, dtype=np.uint8).reshape(256, 3)[pixels]


def canvas_state(page):
    return page.js("""
        const c = document.getElementById('screen');
        const r = c.getBoundingClientRect();
        return [c.width, c.height, r.left, r.top, r.width, r.height, innerWidth, innerHeight,
                devicePixelRatio];""")


def press_mode(page, pointer):
    """The mode button, as a finger presses it (a tap on the picture shows
    the buttons first)."""
    width, height = canvas_state(page)[:2]
    pointer.tap(2, 2)
    page.wait_until("the buttons shown", lambda: page.js(
        "return getComputedStyle(document.getElementById('controls')).visibility === 'visible';"),
        timeout=5)
    pointer.tap_element("mode")
    page.wait_until("a new mode", lambda: canvas_state(page)[:2] != [width, height], timeout=10)
    return canvas_state(page)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 1
    site = sys.argv[1]
    if not tools_at_hand():
        return SKIPPED
    if not os.path.exists(os.path.join(site, "vistelo.wasm")):
        print(f"FAILED: no site in {site}: build it with make web", file=sys.stderr)
        return 1
    data, colours = tall_picture()
    driver = None
    try:
        with Site(site, {"tall.pcx": data}) as served:
            driver = open_browser()
            page = Page(driver, served)
            pointer = Pointer(page)
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                   {"enabled": True, "maxTouchPoints": 5})
            page.load("?pcx=tall.pcx")
            page.wait_until("mode 13h", lambda: page.visible("screen-box") and
                            canvas_state(page)[:2] == [320, 200])
            # The phone: 390 x 844 CSS pixels at 2 device pixels each. Its
            # modes: 640 x 400, 640 x 480, and its own 780 x 1688.
            seen = []
            state = canvas_state(page)
            while state[:2] != [780, 1688] and len(seen) < 4:
                state = press_mode(page, pointer)
                seen.append(tuple(state[:2]))
            if seen != [(640, 400), (640, 480), (780, 1688)]:
                raise Failure(f"the mode button gave the canvas sizes {seen}")
            width, height, left, top, css_w, css_h, view_w, view_h, ratio = state
            if (css_w * ratio, css_h * ratio) != (width, height) or (left, top) != (0, 0):
                raise Failure(f"tela: the canvas {width} x {height} is laid out {css_w} x {css_h} "
                              f"at ({left}, {top}) in a {view_w} x {view_h} viewport at {ratio}")
            print(f"ok: tela: the canvas is {width} x {height}, the {view_w} x {view_h} viewport "
                  f"in device pixels")
            # Drawn one to one: the picture's top left, the status row (the
            # last whole row of 8 x 16 cells) aside.
            status_top = (height // STATUS_ROW - 1) * STATUS_ROW

            def one_to_one():
                shown = page.canvas().copy()
                shown[status_top:status_top + STATUS_ROW] = 0
                expected = colours[:height, :width].copy()
                expected[status_top:status_top + STATUS_ROW] = 0
                return np.array_equal(shown, expected)
            page.wait_until("the picture one to one", one_to_one, timeout=10)
            print("ok: tela: the picture drawn one to one in its own colours")
            # Turned to landscape: the page's own mode takes the new shape
            # at once, with no key.
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   dict(PHONE, width=844, height=390))
            page.wait_until("the new shape", lambda: canvas_state(page)[:2] == [1688, 780],
                            timeout=10)
            state = canvas_state(page)
            print(f"ok: turned: the canvas is {state[0]} x {state[1]} at once, laid out "
                  f"{state[4]:.0f} x {state[5]:.0f}")
            # After the last mode, mode 13h in its 4:3 box.
            state = press_mode(page, pointer)
            if state[:2] != [320, 200]:
                raise Failure(f"after tela the canvas is {state[:2]}, not mode 13h's")
            check_screen_box(page, "back to mode 13h")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        if driver is not None:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
