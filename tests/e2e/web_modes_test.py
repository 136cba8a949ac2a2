#!/usr/bin/python3
"""The web page's SVGA modes in headless Chromium: on a phone held upright
the mode button steps from mode 13h through the modes the viewport can show
to the page's own (`tela`), whose canvas is the viewport in device pixels
with the picture drawn on it one to one (a key that moves nothing paints
the status row's rows alone); a turned phone gives it the new
shape at once, and the mode after `tela` is mode 13h in its 4:3 box. At
device pixel ratios 3 and 1.25 every mode is shown in exact device pixels
with its status row readable; the mode is kept for the next run.

Usage: web_modes_test.py SITE
Exits 0 when all is well, 1 on a failure, 77 when Chromium, its driver or
Selenium are missing.
"""

import base64
import os
import shutil
import sys
import time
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
        "return document.getElementById('controls').classList.contains('shown');"), timeout=5)
    pointer.tap_element("mode")
    page.wait_until("a new mode", lambda: canvas_state(page)[:2] != [width, height], timeout=10)
    return canvas_state(page)


def device_screenshot(page):
    """The page as the device shows it, in device pixels."""
    shot = page.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
    return np.asarray(Image.open(BytesIO(base64.b64decode(shot["data"]))).convert("RGB"))


def box_of(page, element_id):
    return page.js("""
        const e = document.getElementById(arguments[0]);
        if (e.hidden) return null;
        const r = e.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];""", element_id)


def check_device_pixels(page, what):
    """The canvas on the device: each screen pixel a whole block of device
    pixels, none shown twice or left out (640 x 400, shown 4:3, across
    only); the bottom text row at least 10 CSS pixels tall, its larger copy
    the row's own pixels at a whole multiple; the buttons hidden first."""
    page.js("document.getElementById('controls').classList.remove('shown');")
    time.sleep(0.5)
    width, height, left, top, css_w, css_h, _, _, ratio = canvas_state(page)
    # A canvas that stays the same over the screenshot (not fading).
    canvas = page.canvas()
    for _ in range(100):
        shot = device_screenshot(page)
        again = page.canvas()
        if np.array_equal(again, canvas):
            break
        canvas = again
        time.sleep(0.1)
    x0, y0 = round(left * ratio), round(top * ratio)
    device_w, device_h = round(css_w * ratio), round(css_h * ratio)
    across, down = device_w / width, device_h / height
    if across != int(across):
        raise Failure(f"{what}: {width} x {height} shown {device_w} x {device_h} device pixels")
    seen = shot[y0:y0 + device_h, x0:x0 + device_w]
    columns = np.arange(device_w) // int(across)
    if down == int(down):
        rows, kept = np.arange(device_h) // int(down), np.ones(device_h, bool)
    else:  # rows whose middle lies well inside one screen row
        middle = (np.arange(device_h) + 0.5) / down
        rows, kept = middle.astype(int), np.abs(middle % 1 - 0.5) < 0.3
    expected = canvas[rows][:, columns]
    status = box_of(page, "status")
    cell = page.js("return document.getElementById('status').height;")  # the row's cells
    row_top = (height // cell - 1) * cell
    kept &= rows < row_top  # the status row and what lies below it
    if status:
        kept[max(0, round(status[1] * ratio) - y0):] = False
    differs = np.any(seen != expected, axis=2) & kept[:, None]
    if differs.any() and os.environ.get("VISTELO_KEEP_SHOTS"):
        Image.fromarray(seen).save("seen.png")
        Image.fromarray(expected).save("expected.png")
    if differs.any():
        y, x = np.argwhere(differs)[0]
        bad_columns = sorted(set(int(c) for c in np.argwhere(differs)[:, 1] // int(across)))
        raise Failure(f"{what}: {int(differs.sum())} device pixels differ from the canvas, first "
                      f"({x}, {y}); screen columns {bad_columns[:8]}")
    # The status row: readable, drawn from the screen's own pixels.
    own = cell * css_h / height
    if status is None:
        if own < 10:
            raise Failure(f"{what}: the status row is {own:.1f} CSS pixels tall")
        shown_as = f"its own {own:.1f} CSS pixels"
    else:
        sx, sy, sw, sh = (round(v * ratio) for v in status)
        times = sh / cell
        if sh / ratio < 10 or times != int(times) or sw % (8 * times) != 0:
            raise Failure(f"{what}: the status row's copy is {sw} x {sh} device pixels for "
                          f"{cell}-pixel cells")
        cells = canvas[row_top:row_top + cell, :sw // int(times)]
        want = np.repeat(np.repeat(cells, int(times), axis=0), int(times), axis=1)
        if os.environ.get("VISTELO_KEEP_SHOTS"):
            Image.fromarray(shot[sy:sy + sh, sx:sx + sw]).save("status_seen.png")
            Image.fromarray(want).save("status_expected.png")
        if not np.array_equal(shot[sy:sy + sh, sx:sx + sw], want):
            raise Failure(f"{what}: the status row's copy is not the row's pixels {times:.0f} "
                          "times")
        shown_as = f"drawn {int(times)} times, {sh / ratio:.1f} CSS pixels"
    said = page.js("return document.getElementById('status-text').textContent;")
    if not said.startswith("("):
        raise Failure(f"{what}: the live region says {said!r}")
    print(f"ok: {what}: {width} x {height} at {int(across)} x {down:g} device pixels a pixel, "
          f"exact; the status row {shown_as}; told as {said!r}")


def exact_at_each_ratio(served):
    """Every mode of a phone at ratio 3 and of a laptop at 1.25: the
    canvas in exact device pixels, the status row readable. The browser
    runs at the device's ratio itself: emulated over a browser at ratio 1,
    Chromium lays pages out in whole CSS pixels and scales the result."""
    for ratio, device, what in [
            (3, dict(PHONE, deviceScaleFactor=3), "phone at 3"),
            (1.25, {"width": 1280, "height": 800, "deviceScaleFactor": 1.25, "mobile": False},
             "laptop at 1.25")]:
        driver = open_browser(f"--force-device-scale-factor={ratio}")
        try:
            page = Page(driver, served)
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", device)
            page.load("?pcx=tall.pcx")
            page.wait_until("mode 13h", lambda: page.visible("screen-box") and
                            canvas_state(page)[:2] == [320, 200])
            seen = set()
            while True:
                size = tuple(canvas_state(page)[:2])
                page.keys("m")
                page.wait_until("a new mode", lambda: tuple(canvas_state(page)[:2]) != size,
                                timeout=10)
                size = tuple(canvas_state(page)[:2])
                if size == (320, 200) or size in seen:
                    break
                seen.add(size)
                page.wait_until("drawn", lambda: page.js(
                    "return document.getElementById('status-text').textContent;")
                    .startswith("("))
                check_device_pixels(page, f"{what}, {size[0]} x {size[1]}")
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)


def fitted(page):
    """The tall picture fitted: the screen's left columns, where at 1:1 no
    two pixels in a row are alike, all of one colour."""
    return len(np.unique(page.canvas()[200, :40], axis=0)) == 1


def remembered(served):
    """The page keeps the mode it was left in and whether the view was
    fitted, in its own storage, and starts the next run so, after a reload
    too."""
    driver = open_browser()
    try:
        page = Page(driver, served)
        page.load("?pcx=tall.pcx")
        page.wait_until("mode 13h", lambda: page.visible("screen-box") and
                        canvas_state(page)[:2] == [320, 200])
        page.keys("m")
        page.wait_until("640 x 400", lambda: canvas_state(page)[:2] == [640, 400], timeout=10)
        page.keys("f")
        # Fitted, the tall picture stands in the middle, one colour beside it.
        page.wait_until("fitted", lambda: fitted(page))
        page.keys("\ue00c")
        page.wait_until("Esc", lambda: page.visible("file"), timeout=15)
        kept = page.js("return localStorage.getItem('vistelo pagina');") or ""
        if "modo=640x400" not in kept or "ajustar=sim" not in kept:
            raise Failure(f"remembered: the page keeps {kept!r}")
        page.load("?pcx=tall.pcx")
        page.wait_until("the next run in 640 x 400", lambda: page.visible("screen-box") and
                        canvas_state(page)[:2] == [640, 400], timeout=10)
        page.wait_until("the next run fitted", lambda: fitted(page))
        print(f"ok: remembered: {kept.strip()!r} kept by the page, the next run starts so")
    finally:
        driver.quit()
        shutil.rmtree(driver.profile, ignore_errors=True)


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
            # A key that moves nothing (Left at the picture's left edge)
            # changes the status row alone: the page paints only its rows.
            page.js("""
                window.paintedRows = [];
                const put = CanvasRenderingContext2D.prototype.putImageData;
                CanvasRenderingContext2D.prototype.putImageData = function (...args) {
                  if (this.canvas.id === 'screen') {
                    paintedRows.push(args.length === 7 ? [args[4], args[6]]
                                                       : [0, this.canvas.height]);
                  }
                  return put.apply(this, args);
                };""")
            page.keys("\ue012")
            page.wait_until("a paint after Left", lambda: page.js("return paintedRows.length;") > 0)
            time.sleep(0.5)
            painted = page.js("return paintedRows;")
            if any(y < status_top or y + rows > status_top + STATUS_ROW for y, rows in painted):
                raise Failure(f"Left at the edge painted rows {painted}, not the status row's "
                              f"{status_top} to {status_top + STATUS_ROW - 1} alone")
            page.wait_until("the picture one to one after Left", one_to_one, timeout=10)
            print(f"ok: Left at the edge painted the status row alone: {painted}")
            # Turned to landscape: the page's own mode takes the new shape
            # at once, the viewport in device pixels again.
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                   dict(PHONE, width=844, height=390))
            page.wait_until("the new shape", lambda: canvas_state(page)[:2] == [1688, 780])
            state = canvas_state(page)
            if (state[4], state[5]) != (844, 390) or (state[2], state[3]) != (0, 0):
                raise Failure(f"turned: the canvas {state[:2]} is laid out {state[4]} x "
                              f"{state[5]} at ({state[2]}, {state[3]})")
            print(f"ok: turned: the own mode took the new shape, {state[0]} x {state[1]}")
            # After the last mode, mode 13h in its 4:3 box.
            state = press_mode(page, pointer)
            if state[:2] != [320, 200]:
                raise Failure(f"after tela the canvas is {state[:2]}, not mode 13h's")
            check_screen_box(page, "back to mode 13h")
            exact_at_each_ratio(served)
            remembered(served)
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
