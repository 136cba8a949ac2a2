#!/usr/bin/python3
"""The web page end to end, in headless Chromium driven by Selenium: the site
that make web builds, served on 127.0.0.1, pictures opened through the
chooser, the sample button and ?pcx= (also as some writers store them: the
colours without their marker, the data without runs), keys sent to the page,
the mouse and fingers on a phone-sized page through the DevTools protocol,
and the canvas read back and compared with the picture's own pixels and
palette as Pillow decodes them.

Usage: web_test.py SITE PICTURE.pcx
Exits 0 when all is well, 1 on a failure (a screenshot of the page is left
in the working directory), 77 when Chromium, its driver or Selenium are
missing.
"""

import base64
import functools
import http.server
import math
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
from fractions import Fraction
from io import BytesIO

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from own_home import own_home  # noqa: E402
from window_test import SCREEN_H, SCREEN_W, TEXT_CELLS, Failure, Picture, make_dcx  # noqa: E402

READ_ERROR = "Erro na leitura do arquivo."
SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class Site:
    """The built site plus the test's pictures, served from a folder of its
    own on a port of its own."""

    def __init__(self, site, pictures):
        self.folder = tempfile.mkdtemp(prefix="vistelo-web-")
        for name in os.listdir(site):
            shutil.copy(os.path.join(site, name), self.folder)
        for name, data in pictures.items():
            with open(os.path.join(self.folder, name), "wb") as out:
                out.write(data)

    def __enter__(self):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=self.folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)


def open_browser(*more_flags, language="pt-BR"):
    """Chromium with `language` as the browser's language (the page follows
    it between Portuguese and English)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    options.add_argument("--lang=" + language)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    profile = tempfile.mkdtemp(prefix="vistelo-chromium-")
    # Chromium and its driver keep caches and settings under the home too.
    own_home(os.environ, inside=profile)
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1280,800",
                 *more_flags]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.profile = profile
    return driver


# The canvas's pixels, the top `rows` of its 320 columns, read through a 2D
# canvas of the test's own (the screen's may be drawn with WebGL).
SCREEN_PIXELS = """
    function screenPixels(rows) {
      const scratch = window.scratchCanvas || (window.scratchCanvas =
          document.createElement('canvas'));
      scratch.width = 320;
      scratch.height = rows;
      const context = scratch.getContext('2d', {willReadFrequently: true});
      context.drawImage(document.getElementById('screen'), 0, 0, 320, rows, 0, 0, 320, rows);
      return context.getImageData(0, 0, 320, rows).data;
    }
    window.screenPixels = screenPixels;"""


class Page:
    def __init__(self, driver, site):
        self.driver = driver
        self.site = site

    def load(self, query=""):
        self.driver.get(self.site.url + "index.html" + query)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def visible(self, element_id):
        return self.js("const e = document.getElementById(arguments[0]);"
                       "return !!e && e.getClientRects().length > 0;", element_id)

    def message(self):
        return self.js("return document.getElementById('message').textContent;")

    def canvas(self):
        url = self.js("return document.getElementById('screen').toDataURL('image/png');")
        data = base64.b64decode(url.split(",", 1)[1])
        return np.asarray(Image.open(BytesIO(data)).convert("RGB"))

    def wait_until(self, what, condition, timeout=20):
        end = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > end:
                self.screenshot(what)
                raise Failure(f"{what}: not so after {timeout} s")
            time.sleep(0.05)

    def screenshot(self, what):
        name = "web_test_failure_" + "".join(c if c.isalnum() else "_" for c in what) + ".png"
        self.driver.save_screenshot(name)
        print(f"(screenshot {name})")

    def expect_view(self, picture, what, x, y, zoom, timeout=20, enlarge=1):
        """Waits until the canvas shows the picture at (x, y, zoom), or
        enlarged `enlarge` times, pixel for pixel; the status text cells of
        the bottom row are left out."""
        if enlarge > 1:
            expected = enlarged_screen(picture, x, y, enlarge)
            zoom = f"{enlarge}, enlarged"
        else:
            expected = picture.screen(x, y, zoom)
        end = time.monotonic() + timeout
        while True:
            if self.visible("screen-box"):
                seen = self.canvas()
                differs = np.any(seen != expected, axis=2)
                differs[SCREEN_H - 8:, : 8 * TEXT_CELLS] = False
                if not differs.any():
                    print(f"ok: {what}: the canvas shows ({x}, {y}) at factor {zoom}")
                    return
                sy, sx = np.argwhere(differs)[0]
                problem = (f"{int(differs.sum())} of 64000 pixels differ, first ({sx}, {sy}): "
                           f"{tuple(seen[sy, sx])} instead of {tuple(expected[sy, sx])}")
            else:
                problem = "the screen is not shown"
            if time.monotonic() > end:
                self.screenshot(what)
                raise Failure(f"{what}: {problem}")
            time.sleep(0.1)

    def keys(self, *keys, ctrl=False):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        actions = ActionChains(self.driver)
        if ctrl:
            actions.key_down(Keys.CONTROL)
        for key in keys:
            actions.send_keys(key)
            actions.pause(0.1)
        if ctrl:
            actions.key_up(Keys.CONTROL)
        actions.perform()

    def expect_title(self, what, title, timeout=10):
        self.wait_until(f"{what}: the title {title!r}", lambda: self.driver.title == title,
                        timeout=timeout)

    def show_controls_and_click(self, element_id):
        """The on-screen buttons show when the mouse moves over the picture."""
        from selenium.webdriver.common.action_chains import ActionChains

        canvas = self.driver.find_element("id", "screen")
        ActionChains(self.driver).move_to_element_with_offset(canvas, 5, 5).perform()
        self.wait_until("the controls shown", lambda: controls_shown(self), timeout=5)
        self.driver.find_element("id", element_id).click()

    def choose_files(self, *paths):
        self.driver.find_element("id", "file").send_keys("\n".join(paths))

    def start_brightness_log(self):
        """From now on the page notes, every 10 ms, how bright the canvas is
        and whether the screen is shown."""
        self.js(SCREEN_PIXELS + """
            window.brightness = [];
            window.brightnessTimer = setInterval(() => {
              const data = screenPixels(192);
              let sum = 0;
              for (let i = 0; i < data.length; i += 4 * 7) sum += data[i] + data[i + 1] + data[i + 2];
              const shown = document.getElementById('screen-box').getClientRects().length > 0;
              window.brightness.push([performance.now(), sum, shown]);
            }, 10);""")

    def brightness_log(self):
        return self.js("clearInterval(window.brightnessTimer); return window.brightness;")


def check_fade(log, rising, what):
    """The fade on the canvas: brightness moving one way only, in many steps,
    over about 3 seconds of the browser's clock (31 or 32 steps of 100 ms)."""
    shown = [(t, b) for t, b, on in log if on]
    if not shown:
        raise Failure(f"{what}: the screen was never shown")
    levels = [b for _, b in shown]
    top = max(levels)
    if top == 0:
        raise Failure(f"{what}: the canvas stayed black")
    # Between leaving black and reaching full brightness (or the other way).
    moving = [(t, b) for t, b in shown if 0.02 * top < b < 0.98 * top]
    if len(moving) < 2:
        raise Failure(f"{what}: no fade seen, brightness jumped")
    steps = [b2 - b1 for (_, b1), (_, b2) in zip(shown, shown[1:])]
    wrong_way = [s for s in steps if (s < 0 if rising else s > 0)]
    if wrong_way:
        raise Failure(f"{what}: brightness went the wrong way {len(wrong_way)} times")
    distinct = len({b for _, b in moving})
    took = (moving[-1][0] - moving[0][0]) / 1000
    if distinct < 20 or not 2.4 <= took <= 8:
        raise Failure(f"{what}: {distinct} levels over {took:.2f} s, not a fade of about 30 "
                      "steps of 100 ms")
    print(f"ok: {what}: {distinct} levels over {took:.2f} s")


def check_screen_box(page, what):
    """The canvas is the largest 4:3 box the window holds, centred, with sharp
    pixels and black around it."""
    box = page.js("""
        const r = document.getElementById('screen').getBoundingClientRect();
        const s = getComputedStyle(document.getElementById('screen'));
        const b = getComputedStyle(document.getElementById('screen-box'));
        return [r.left, r.top, r.width, r.height, innerWidth, innerHeight,
                s.imageRendering, b.backgroundColor];""")
    left, top, width, height, view_w, view_h, rendering, background = box
    want_w = min(view_w, view_h * 4 / 3)
    want_h = min(view_h, view_w * 3 / 4)
    if (abs(width - want_w) > 1 or abs(height - want_h) > 1
            or abs(left - (view_w - width) / 2) > 1 or abs(top - (view_h - height) / 2) > 1):
        raise Failure(f"{what}: the canvas is {width} x {height} at ({left}, {top}) in a "
                      f"{view_w} x {view_h} window, not the largest 4:3 box, centred")
    if rendering != "pixelated" or background != "rgb(0, 0, 0)":
        raise Failure(f"{what}: image-rendering {rendering}, background {background}")
    print(f"ok: {what}: the canvas is {width:.0f} x {height:.0f} in {view_w} x {view_h}, "
          "pixelated, black around")


def start_up(page):
    page.load()
    page.wait_until("the program started", lambda: page.js("return !!Module.calledRun;"))
    times = page.js("""
        const n = performance.getEntriesByType('navigation')[0];
        return [n.domContentLoadedEventEnd, n.loadEventEnd];""")
    if not page.visible("file") or page.visible("screen-box"):
        raise Failure("start: the chooser is not what the page shows")
    print(f"ok: start: chooser usable {times[0]:.0f} ms after navigation, page loaded at "
          f"{times[1]:.0f} ms")


def view_through_the_chooser(page, picture_path, picture):
    """Picked through #file: fade-in, pan and shrink keys, the browser's own
    actions held back, no processor time while waiting, Esc back."""
    page.load()
    page.wait_until("the program started", lambda: page.js("return !!Module.calledRun;"))
    page.js("""
        window.prevented = [];
        window.addEventListener('keydown', e => window.prevented.push([e.key, e.defaultPrevented]));""")
    page.start_brightness_log()
    page.choose_files(picture_path)
    page.expect_view(picture, "picked through #file, after the fade-in", 0, 0, 1)
    check_fade(page.brightness_log(), True, "fade-in")
    check_screen_box(page, "1280 x 800 window")

    from selenium.webdriver.common.keys import Keys

    page.keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
    page.expect_view(picture, "after three Right", 15, 0, 1)
    page.keys(Keys.ARROW_DOWN, Keys.PAGE_DOWN)
    page.expect_view(picture, "after Down and PageDown", 15, 55, 1)
    page.keys(Keys.ARROW_RIGHT, ctrl=True)
    page.expect_view(picture, "after Ctrl+Right", 65, 55, 1)
    page.keys("-")
    page.expect_view(picture, "after minus", 65, 55, 2)
    page.keys(Keys.ADD)
    page.expect_view(picture, "after keypad plus", 65, 55, 1)
    page.keys(Keys.HOME, " ")
    page.expect_view(picture, "after Home and Space", 0, 0, 1)
    prevented = [entry for entry in page.js("return window.prevented;")
                 if entry[0] not in ("Control", "Shift")]
    let_through = [key for key, done in prevented if not done]
    if len(prevented) < 9 or let_through:
        raise Failure(f"keys: the browser acted on {let_through} too ({prevented})")
    if page.js("return scrollX + scrollY;") != 0:
        raise Failure("keys: the page scrolled")
    print(f"ok: keys: the browser's own action prevented for all {len(prevented)} keys")

    # Waiting for a key costs no processor time: the program sleeps in the
    # browser's event loop until a key or its deadline.
    page.driver.execute_cdp_cmd("Performance.enable", {})

    def busy():
        metrics = page.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        return {m["name"]: m["value"] for m in metrics}["TaskDuration"]

    before, since = busy(), time.monotonic()
    time.sleep(2)
    used, waited = busy() - before, time.monotonic() - since
    if used > 0.25 * waited:
        raise Failure(f"waiting for a key: the page was busy {used:.2f} s of {waited:.2f} s")
    print(f"ok: waiting for a key: the page was busy {used * 1000:.0f} ms of {waited:.1f} s")

    page.driver.set_window_size(700, 900)
    page.expect_view(picture, "in a tall window", 0, 0, 1)
    check_screen_box(page, "tall window")
    page.driver.set_window_size(1280, 800)

    page.start_brightness_log()
    page.keys(Keys.ESCAPE)
    page.wait_until("Esc brings the chooser back", lambda: page.visible("file"), timeout=15)
    log = page.brightness_log()
    check_fade(log, False, "fade-out")
    if page.visible("screen-box") or page.message():
        raise Failure(f"Esc: screen still shown, or message {page.message()!r}")
    print("ok: Esc: faded out, the chooser is back")


def open_by_address_and_sample(page, picture, sample):
    page.load("?pcx=window_blocks.pcx")
    page.expect_view(picture, "?pcx=", 0, 0, 1)
    page.keys("\ue00c")  # Esc
    page.wait_until("Esc after ?pcx=", lambda: page.visible("sample"), timeout=15)
    page.driver.find_element("id", "sample").click()
    page.expect_view(sample, "the sample button", 0, 0, 1)
    page.keys("-", "-")
    page.expect_view(sample, "the sample at factor 3", 0, 0, 3)
    # Full screen, and out of it again when Esc has brought the chooser back.
    page.show_controls_and_click("fullscreen")
    page.wait_until("full screen", lambda: page.js("return !!document.fullscreenElement;"))
    page.expect_view(sample, "the sample in full screen", 0, 0, 3)
    check_screen_box(page, "full screen")
    page.keys("\ue00c")
    page.wait_until("Esc after the sample", lambda: page.visible("sample"), timeout=15)
    page.wait_until("full screen left", lambda: page.js("return !document.fullscreenElement;"))
    print("ok: full screen: on with the button, off when the chooser is back")


def read_errors_and_other_ways_in(page, picture_path, picture, several, several_pictures):
    """A file that cannot be read gives the read error beside the chooser,
    with the file's name and why, and the page goes on: the next picture
    opens, picked, dropped, or several at once."""
    for what, query, said in [("a short file", "?pcx=short.pcx",
                               READ_ERROR + "\nshort.pcx: o cabeçalho está incompleto: 100 de 128 "
                               "bytes"),
                              ("a header claiming 2 GB", "?pcx=greedy.pcx",
                               READ_ERROR + "\ngreedy.pcx: o tamanho da imagem não é positivo: -2 x 32767, "
                               "BytesPerLine -2, NPlanes 1"),
                              ("no PCX file", "?pcx=notpcx.pcx",
                               READ_ERROR + "\nnotpcx.pcx: não é um arquivo PCX: o primeiro byte "
                               "é 89h, e não 0Ah (nem B1h, o começo de um arquivo DCX)"),
                              ("a missing file", "?pcx=missing.pcx",
                               "Não foi possível obter a figura missing.pcx.")]:
        page.load(query)
        page.wait_until(f"{what}: {said}", lambda: page.message() == said)
        if not page.visible("file") or page.visible("screen-box"):
            raise Failure(f"{what}: the chooser is not shown beside the message")
        print(f"ok: {what}: {page.message()!r} beside the chooser")
    page.choose_files(picture_path)
    page.expect_view(picture, "a picture after the read error", 0, 0, 1)
    if page.message():
        raise Failure(f"the message {page.message()!r} stayed")
    page.keys("\ue00c")
    page.wait_until("Esc after the read error", lambda: page.visible("file"), timeout=15)
    # A file dropped on the page (made in the page: Selenium cannot drag
    # from outside the browser).
    page.js("""
        fetch('window_blocks.pcx').then(r => r.arrayBuffer()).then(bytes => {
          const files = new DataTransfer();
          files.items.add(new File([bytes], 'dropped.pcx'));
          document.querySelector('.hint').dispatchEvent(
              new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));
        });""")
    page.expect_view(picture, "a dropped file", 0, 0, 1)
    page.keys("\ue00c")
    page.wait_until("Esc after a dropped file", lambda: page.visible("file"), timeout=15)
    # Several files at once: the first is shown first, and Space and
    # Backspace flip between them at once, each from (0, 0) at factor 1.
    first, second = several_pictures
    page.choose_files(*several)
    page.expect_view(first, "the first of two files", 0, 0, 1)
    page.expect_title("the first of two files", "window_blocks.pcx (1/2)")
    page.keys("-", "\ue014")  # shrink, then Right: the next picture must not keep them
    page.keys(" ")
    page.expect_view(second, "Space: the second of two files", 0, 0, 1)
    page.expect_title("Space", "sample.pcx (2/2)")
    page.keys(" ")
    page.expect_view(first, "Space at the end: back to the first", 0, 0, 1)
    page.keys("\ue003")
    page.expect_view(second, "Backspace at the start: the last", 0, 0, 1)
    page.keys("\ue00c")
    page.wait_until("Esc after two files", lambda: page.visible("file"), timeout=15)
    # A list with a bad file: the others shown, the one left out named with
    # why over the screen while the viewer runs, and again once it has ended.
    page.choose_files(several[0], page.site.path("notpcx.pcx"))
    page.expect_view(first, "a list with a bad file", 0, 0, 1)
    said = ("notpcx.pcx: não é um arquivo PCX: o primeiro byte é 89h, e não 0Ah (nem B1h, o "
            "começo de um arquivo DCX)")
    page.wait_until(f"the bad file of a list over the screen: {said!r}",
                    lambda: page.visible("skipped") and page.js(
                        "return document.getElementById('skipped').textContent;") == said,
                    timeout=15)
    page.keys("\ue00c")
    page.wait_until(f"the bad file of a list: {said!r}", lambda: page.message() == said,
                    timeout=15)


def dcx_page_by_page(page, dcx_path, pages):
    """A DCX file is taken by the chooser (which offers .dcx), by ?pcx= and
    when dropped; Space and Backspace flip through its pages, each under its
    number and place."""
    first, second = pages
    accept = page.js("return document.getElementById('file').accept;")
    if ".dcx" not in accept.split(","):
        raise Failure(f"DCX: the chooser accepts {accept!r}")
    page.load("?pcx=fax.dcx")
    page.expect_view(first, "?pcx= a DCX file: its first page", 0, 0, 1)
    page.expect_title("the first page", "fax.dcx #1 (1/2)")
    page.keys(" ")
    page.expect_view(second, "Space: the second page", 0, 0, 1)
    page.expect_title("the second page", "fax.dcx #2 (2/2)")
    page.keys("\ue003")
    page.expect_view(first, "Backspace: the first page", 0, 0, 1)
    page.keys("\ue00c")
    page.wait_until("Esc after a DCX file", lambda: page.visible("file"), timeout=15)
    page.choose_files(dcx_path)
    page.expect_view(first, "a DCX file picked through #file", 0, 0, 1)
    page.keys("\ue00c")
    page.wait_until("Esc after a picked DCX file", lambda: page.visible("file"), timeout=15)
    page.js("""
        fetch('fax.dcx').then(r => r.arrayBuffer()).then(bytes => {
          const files = new DataTransfer();
          files.items.add(new File([bytes], 'FAX.DCX'));
          document.querySelector('.hint').dispatchEvent(
              new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));
        });""")
    page.expect_view(first, "a dropped DCX file", 0, 0, 1)
    page.keys(" ")
    page.expect_view(second, "Space on a dropped DCX file", 0, 0, 1)
    page.expect_title("the dropped file's second page", "FAX.DCX #2 (2/2)")
    page.keys("\ue00c")
    page.wait_until("Esc after a dropped DCX file", lambda: page.visible("file"), timeout=15)


def enlarged_screen(picture, x, y, enlarge):
    """The screen at offset (x, y) enlarged `enlarge` times: each picture
    pixel an enlarge x enlarge block."""
    rows = y + np.arange(SCREEN_H) // enlarge
    cols = x + np.arange(SCREEN_W) // enlarge
    return picture.shown[picture.pixels[np.ix_(rows, cols)]]


# A change of factor by the wheel keeps the picture point under the middle
# of the pointer's screen pixel under it: the offset nearest to that (a half
# rounded up), held within 0 and the limit at the new factor.
def picture_pixels_per_screen_pixel(zoom, enlarge):
    return Fraction(zoom, enlarge)


def kept_under(offset, at, before, after, limit):
    ideal = offset + (at + Fraction(1, 2)) * (before - after)
    moved = math.floor(ideal + Fraction(1, 2)) if ideal >= 0 else 0
    return max(0, min(moved, max(limit, 0)))


def view_after_wheel(picture, view, at, clicks):
    """(x, y, zoom, enlarge) after `clicks` of the wheel in one turn
    (negative: away from the user, enlarging) with the pointer on screen
    pixel `at`: every step of the ladder taken, then the point under the
    pointer kept under it, held within the limits once."""
    x, y, zoom, enlarge = view
    height, width = picture.pixels.shape
    before = picture_pixels_per_screen_pixel(zoom, enlarge)
    for _ in range(abs(clicks)):
        if clicks < 0:
            zoom, enlarge = (zoom - 1, enlarge) if zoom > 1 else (zoom, min(enlarge + 1, 10))
        else:
            zoom, enlarge = (zoom, enlarge - 1) if enlarge > 1 else (min(zoom + 1, 10), enlarge)
    after = picture_pixels_per_screen_pixel(zoom, enlarge)
    if after != before:
        covered_w = -(-SCREEN_W // enlarge) if enlarge > 1 else SCREEN_W * zoom
        covered_h = -(-SCREEN_H // enlarge) if enlarge > 1 else SCREEN_H * zoom
        x = kept_under(x, at[0], before, after, width - covered_w)
        y = kept_under(y, at[1], before, after, height - covered_h)
    return x, y, zoom, enlarge


def expect(page, picture, what, view):
    """Waits for the view (x, y, zoom, enlarge) on the canvas."""
    x, y, zoom, enlarge = view
    page.expect_view(picture, what, x, y, zoom, enlarge=enlarge)


PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True}
CONTROLS = {  # the on-screen buttons and the labels a screen reader says
    "back": "Voltar à escolha de arquivos",
    "fullscreen": "Tela cheia",
    "previous": "Figura anterior",
    "zoom-out": "Diminuir o zoom",
    "zoom-in": "Aumentar o zoom",
    "fit": "Figura inteira na tela",
    "mode": "Modo de vídeo seguinte",
    "next": "Próxima figura",
}


def controls_shown(page):
    return page.js("return document.getElementById('controls').classList.contains('shown');")


class Pointer:
    """Fingers and the mouse through the DevTools protocol, placed at the
    centres of screen pixels of the 320 x 200 screen as the canvas shows it."""

    def __init__(self, page):
        self.page = page

    def cdp(self, command, params):
        return self.page.driver.execute_cdp_cmd(command, params)

    def css(self, sx, sy):
        left, top, width, height = self.page.js("""
            const r = document.getElementById('screen').getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];""")
        return left + (sx + 0.5) * width / SCREEN_W, top + (sy + 0.5) * height / SCREEN_H

    def touch(self, kind, *points, css=False):
        """points: (sx, sy) of each finger down, in order (finger i has id i);
        CSS pixels of the page with css=True."""
        touch_points = []
        for i, (sx, sy) in enumerate(points):
            x, y = (sx, sy) if css else self.css(sx, sy)
            touch_points.append({"x": x, "y": y, "id": i})
        self.cdp("Input.dispatchTouchEvent", {"type": kind, "touchPoints": touch_points})

    def tap(self, sx, sy):
        self.touch("touchStart", (sx, sy))
        self.touch("touchEnd")

    def tap_element(self, element_id):
        x, y = self.page.js("""
            const r = document.getElementById(arguments[0]).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""", element_id)
        self.cdp("Input.dispatchTouchEvent",
                 {"type": "touchStart", "touchPoints": [{"x": x, "y": y, "id": 0}]})
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def finger_drag(self, start, end, moves=8):
        self.touch("touchStart", start)
        for i in range(1, moves + 1):
            self.touch("touchMove", tuple(a + (b - a) * i / moves for a, b in zip(start, end)))
        self.touch("touchEnd")

    def pinch(self, centre, gap_from, gap_to, moves=8, css=False):
        """Two fingers side by side about `centre`, their gap (in screen
        pixels, or CSS pixels with css=True) going from gap_from to gap_to."""
        cx, cy = centre

        def fingers(gap):
            return (cx - gap / 2, cy), (cx + gap / 2, cy)

        self.touch("touchStart", fingers(gap_from)[0], css=css)
        self.touch("touchStart", *fingers(gap_from), css=css)
        for i in range(1, moves + 1):
            self.touch("touchMove", *fingers(gap_from + (gap_to - gap_from) * i / moves), css=css)
        self.touch("touchMove", fingers(gap_to)[0], css=css)
        self.touch("touchEnd")

    def mouse(self, kind, at, buttons=0, button="none", delta_y=0, pointer_type="mouse"):
        x, y = self.css(*at)
        params = {"type": kind, "x": x, "y": y, "button": button, "buttons": buttons,
                  "pointerType": pointer_type}
        if kind == "mouseWheel":
            params.update(deltaX=0, deltaY=delta_y)
        if kind in ("mousePressed", "mouseReleased"):
            params["clickCount"] = 1
        self.cdp("Input.dispatchMouseEvent", params)

    def mouse_drag(self, start, end, moves=8, pointer_type="mouse"):
        kind = {"pointer_type": pointer_type}
        self.mouse("mouseMoved", start, **kind)
        self.mouse("mousePressed", start, buttons=1, button="left", **kind)
        for i in range(1, moves + 1):
            self.mouse("mouseMoved", tuple(a + (b - a) * i / moves for a, b in zip(start, end)),
                       buttons=1, **kind)
        self.mouse("mouseReleased", end, button="left", **kind)


def check_controls(page, what, place):
    """Each on-screen button: a touch target of at least 44 x 44 CSS pixels,
    a button labelled in Portuguese that Tab reaches, on top of what is
    under it. Where the page has room beside the picture they are there,
    covering none of it; else over it, clear of its bottom text row (or of
    the larger copy of it the page draws)."""
    boxes = page.js("""
        const canvas = document.getElementById('screen').getBoundingClientRect();
        const status = document.getElementById('status');
        const statusTop = status.hidden ? null : status.getBoundingClientRect().top;
        const seen = {};
        for (const id of arguments[0]) {
          const e = document.getElementById(id);
          const r = e.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          seen[id] = [r.left, r.top, r.right, r.bottom, e.getAttribute('aria-label'), e.tagName,
                      !!hit && hit.closest('button') === e, e.tabIndex];
        }
        return [[canvas.left, canvas.top, canvas.right, canvas.bottom], statusTop,
                document.getElementById('controls').dataset.place, seen];""", list(CONTROLS))
    (left, top, right, bottom), overlay_top, placed, seen = boxes
    if placed != place:
        raise Failure(f"{what}: the buttons are placed {placed!r}, not {place!r}")
    status_top = bottom - (bottom - top) * 8 / SCREEN_H
    if overlay_top is not None:
        status_top = min(status_top, overlay_top)
    for element_id, label in CONTROLS.items():
        x0, y0, x1, y1, aria, tag, on_top, tab_index = seen[element_id]
        problems = []
        if tag != "BUTTON" or aria != label or tab_index < 0:
            problems.append(f"a {tag} labelled {aria!r} at tab index {tab_index}, not a "
                            f"button labelled {label!r} that Tab reaches")
        if x1 - x0 < 44 or y1 - y0 < 44:
            problems.append(f"{x1 - x0:.0f} x {y1 - y0:.0f} CSS pixels")
        covers = x0 < right and x1 > left and y0 < bottom and y1 > top
        if place != "over" and covers:
            problems.append(f"at ({x0:.0f}, {y0:.0f})-({x1:.0f}, {y1:.0f}), over the picture "
                            f"({left:.0f}, {top:.0f})-({right:.0f}, {bottom:.0f})")
        if place == "over" and (x0 < left or y0 < top or x1 > right or y1 > status_top):
            problems.append(f"at ({x0:.0f}, {y0:.0f})-({x1:.0f}, {y1:.0f}), not over the picture "
                            f"({left:.0f}, {top:.0f})-({right:.0f}, {status_top:.0f}) above its "
                            "status row")
        if not on_top:
            problems.append("covered by something else")
        if problems:
            raise Failure(f"{what}: the button {element_id}: " + "; ".join(problems))
    print(f"ok: {what}: {len(CONTROLS)} labelled buttons of 44 x 44 CSS pixels or more, "
          f"{place}")


def touch_on_a_phone(page, several, first, second):
    """A phone-sized page with a touch screen: a tap shows the buttons, which
    hide again; one finger drags the picture, two pinch it; the buttons
    flip, zoom, switch full screen and go back to the chooser."""
    driver = page.driver
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", PHONE)
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": True, "maxTouchPoints": 5})
    pointer = Pointer(page)
    try:
        page.load()
        page.wait_until("the program started", lambda: page.js("return !!Module.calledRun;"))
        page.choose_files(*several)
        page.expect_view(first, "on a phone", 0, 0, 1)
        check_screen_box(page, "phone")

        # Hidden, the buttons take no taps.
        if controls_shown(page) or page.js(
                "const r = document.getElementById('next').getBoundingClientRect();"
                "return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)"
                ".closest('button') !== null;"):
            raise Failure("phone: the buttons are shown, or take taps, before any input")
        pointer.tap(160, 90)
        tapped = time.monotonic()
        page.wait_until("a tap shows the buttons", lambda: controls_shown(page), timeout=2)
        check_controls(page, "phone", "above-below")
        page.expect_view(first, "a tap moves nothing", 0, 0, 1)
        page.wait_until("the buttons hide", lambda: not controls_shown(page), timeout=8)
        hidden_after = time.monotonic() - tapped
        if not 2.5 <= hidden_after <= 4.5:
            raise Failure(f"phone: the buttons hid {hidden_after:.1f} s after the tap, "
                          "not about 3 s")
        print(f"ok: phone: the buttons hid {hidden_after:.1f} s after the tap")

        # One finger drags the picture with it: 100 screen pixels left and
        # 40 up show more of the right and the bottom; back 60 to the right.
        pointer.finger_drag((250, 150), (150, 110))
        view = (100, 40, 1, 1)
        expect(page, first, "a finger dragged left and up", view)
        pointer.finger_drag((100, 100), (160, 100), moves=3)
        view = (40, 40, 1, 1)
        expect(page, first, "a finger dragged right", view)

        # Two fingers: closer by more than a quarter, one step smaller;
        # apart, one step larger each quarter, about their midpoint.
        centre = (160, 100)
        pointer.pinch(centre, 160, 110)
        view = view_after_wheel(first, view, centre, 1)
        expect(page, first, "a pinch inwards", view)
        pointer.pinch(centre, 100, 140)
        view = view_after_wheel(first, view, centre, -1)
        expect(page, first, "a pinch outwards", view)
        pointer.pinch(centre, 80, 120)
        view = view_after_wheel(first, view, centre, -1)
        expect(page, first, "a pinch outwards, enlarging", view)
        # Two steps at once: one finger moved at once past two quarters of
        # the fingers' distance (the browser tells each finger's move on its
        # own). The point between them is kept under them over both steps.
        def one_finger_pinch(still, start, end):
            pointer.touch("touchStart", still)
            pointer.touch("touchStart", still, start)
            pointer.touch("touchMove", still, end)
            pointer.touch("touchEnd")

        one_finger_pinch((160, 60), (240, 60), (290, 60))
        view = view_after_wheel(first, view, (225, 60), -2)
        expect(page, first, "two pinch steps at once, apart", view)
        one_finger_pinch((160, 60), (290, 60), (240, 60))
        view = view_after_wheel(first, view, (200, 60), 2)
        expect(page, first, "two pinch steps at once, together", view)
        scale, scroll = page.js("return [visualViewport.scale, scrollX + scrollY];")
        if scale != 1 or scroll != 0:
            raise Failure(f"phone: the browser zoomed ({scale}) or scrolled ({scroll}) the page")
        print("ok: phone: the page itself neither zoomed nor scrolled")

        # The buttons press the viewer's keys: -, +, Space, Backspace.
        def press(element_id):
            # A tap first, so that the buttons are not about to hide.
            pointer.tap(160, 90)
            page.wait_until("the buttons shown", lambda: controls_shown(page), timeout=2)
            pointer.tap_element(element_id)

        x, y, _, _ = view
        press("zoom-out")
        page.expect_view(first, "the zoom-out button", x, y, 1)
        press("zoom-in")
        page.expect_view(first, "the zoom-in button", x, y, 1, enlarge=2)
        press("next")
        page.expect_view(second, "the next button", 0, 0, 1)
        page.expect_title("the next button", "sample.pcx (2/2)")
        press("previous")
        page.expect_view(first, "the previous button", 0, 0, 1)
        if page.js("return document.activeElement !== document.body;"):
            raise Failure("phone: a button kept the focus")
        page.keys("\ue014")  # Right: the keys still reach the viewer
        page.expect_view(first, "Right after the buttons", 5, 0, 1)
        # The whole picture, and back to 1:1 at the top left.
        press("fit")
        page.wait_until("the fit button: the whole picture", lambda: not np.array_equal(
            page.canvas(), first.screen(5, 0, 1)))
        press("fit")
        page.expect_view(first, "the fit button again", 0, 0, 1)
        press("fullscreen")
        page.wait_until("the full-screen button", lambda: page.js(
            "return !!document.fullscreenElement;"))
        # The label follows the fullscreenchange event, which the browser may
        # fire a little after fullscreenElement is set.
        page.wait_until("the full-screen button labelled for leaving it", lambda: page.js(
            "return document.getElementById('fullscreen').getAttribute('aria-label');")
            == "Sair da tela cheia", timeout=5)
        press("fullscreen")
        page.wait_until("full screen left by its button", lambda: page.js(
            "return !document.fullscreenElement;"))
        print("ok: phone: the full-screen button switches full screen on and off")
        press("back")
        page.wait_until("the back button brings the chooser back", lambda: page.visible("file"),
                        timeout=15)
        print("ok: phone: the buttons zoom, flip, switch full screen and go back")
        # The rest of the page stays the browser's to zoom.
        pointer.pinch((PHONE["width"] / 2, PHONE["height"] / 2), 80, 240, css=True)
        page.wait_until("a pinch on the chooser zooms the page",
                        lambda: page.js("return visualViewport.scale;") > 1.5, timeout=5)
        print("ok: phone: a pinch on the chooser zooms the page itself")
    finally:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def mouse_on_the_page(page, picture):
    """The mouse in a desktop window: a drag pans, the wheel zooms about the
    pointer, and the page itself neither scrolls nor zooms."""
    pointer = Pointer(page)
    page.load("?pcx=window_blocks.pcx")
    page.wait_until("the screen shown", lambda: page.visible("screen-box"))
    pointer.mouse("mouseMoved", (10, 10))
    page.wait_until("a mouse move shows the buttons", lambda: controls_shown(page), timeout=2)
    # While the picture fades in the program looks at no input; the drag
    # waits for it, press, moves and release where they were.
    brightness = SCREEN_PIXELS + "return screenPixels(192).reduce((sum, v) => sum + v, 0);"
    pointer.mouse_drag((200, 120), (120, 90))
    dragged_at = page.js(brightness)
    view = (80, 30, 1, 1)
    expect(page, picture, "a mouse drag during the fade-in", view)
    print(f"(the drag ended with the canvas at {100 * dragged_at / page.js(brightness):.0f}% "
          "of its full brightness)")
    # Dragged far beyond the picture's left edge: held there.
    pointer.mouse_drag((10, 100), (300, 100))
    view = (0, 30, 1, 1)
    expect(page, picture, "a mouse drag past the left edge", view)
    pointer.mouse_drag((100, 100), (80, 95), moves=2, pointer_type="pen")
    view = (20, 35, 1, 1)
    expect(page, picture, "a pen drag", view)
    for at, delta, what in [((100, 60), -120, "the wheel away from the user"),
                            ((250, 150), -120, "the wheel away again"),
                            ((250, 150), 120, "the wheel back"),
                            ((40, 20), 240, "the wheel two notches toward the user")]:
        pointer.mouse("mouseWheel", at, delta_y=delta)
        view = view_after_wheel(picture, view, at, delta // 120)
        expect(page, picture, what, view)
    # Wheel events of absurd sizes, two in a row: their clicks reach the
    # program with their sign (without a bound, -1e12 / 120 clicks wrap to
    # a positive 32-bit count), so the picture is enlarged as far as it goes.
    at = (160, 100)
    x, y = pointer.css(*at)
    page.js("""for (const deltaY of [-1e12, -1e300]) {
                 document.getElementById('picture').dispatchEvent(new WheelEvent('wheel',
                     {deltaY, clientX: arguments[0], clientY: arguments[1],
                      bubbles: true, cancelable: true}));
               }""", x, y)
    view = view_after_wheel(picture, view, at, -128)
    expect(page, picture, "wheel events of a trillion pixels and more away from the user", view)
    scale, scroll = page.js("return [visualViewport.scale, scrollX + scrollY];")
    if scale != 1 or scroll != 0:
        raise Failure(f"wheel: the browser zoomed ({scale}) or scrolled ({scroll}) the page")
    print("ok: wheel: the page itself neither zoomed nor scrolled")
    page.keys("\ue00c")
    page.wait_until("Esc after the mouse", lambda: page.visible("file"), timeout=15)


FOLDER_DROP = """
    // A folder dropped, as the browser gives one: an item whose entry is a
    // directory holding two pictures (out of name order), a text file and
    // a folder of its own.
    const [blocks, sample] = await Promise.all(['window_blocks.pcx', 'sample.pcx'].map(
        name => fetch(name).then(r => r.arrayBuffer())));
    const file = (name, data) => ({isFile: true, isDirectory: false, name,
                                   file: ok => ok(new File([data], name))});
    const folder = (name, entries) => ({isFile: false, isDirectory: true, name,
        createReader: () => {
          let given = false;
          return {readEntries: ok => { ok(given ? [] : entries); given = true; }};
        }});
    const entry = folder('fotos', [file('b.pcx', sample), file('leia.txt', new ArrayBuffer(9)),
                                   folder('dentro', [file('c.pcx', blocks)]),
                                   file('a.PCX', blocks)]);
    const drop = new DragEvent('drop', {bubbles: true, cancelable: true});
    Object.defineProperty(drop, 'dataTransfer', {value: {
        items: [{kind: 'file', webkitGetAsEntry: () => entry}], files: []}});
    document.body.dispatchEvent(drop);"""


def files_from_anywhere(page, site, picture, sample):
    """A file dropped while a picture is shown joins the list and is shown;
    a folder, dropped or chosen, opens its PCX and DCX files in name order
    (none from the folders inside it); one with none says so."""
    page.load("?pcx=window_blocks.pcx")
    page.expect_view(picture, "before a drop", 0, 0, 1)
    page.js("""
        fetch('sample.pcx').then(r => r.arrayBuffer()).then(bytes => {
          const files = new DataTransfer();
          files.items.add(new File([bytes], 'dropped.pcx'));
          document.getElementById('screen').dispatchEvent(
              new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));
        });""")
    page.expect_view(sample, "a file dropped while a picture is shown", 0, 0, 1)
    page.expect_title("the dropped file", "dropped.pcx (2/2)")
    page.keys(" ")
    page.expect_view(picture, "Space after the drop: the first again", 0, 0, 1)
    page.keys("\ue00c")
    page.wait_until("Esc after a drop while shown", lambda: page.visible("file"), timeout=15)

    page.js("(async () => {" + FOLDER_DROP + "})();")
    page.expect_view(picture, "a folder dropped: its first by name", 0, 0, 1)
    page.expect_title("a folder dropped", "a.PCX (1/2)")
    page.keys(" ")
    page.expect_view(sample, "a folder dropped, Space", 0, 0, 1)
    page.expect_title("a folder dropped, Space", "b.pcx (2/2)")
    page.keys("\ue00c")
    page.wait_until("Esc after a dropped folder", lambda: page.visible("file"), timeout=15)

    folder = tempfile.mkdtemp(prefix="vistelo-folder-")
    try:
        inside = os.path.join(folder, "fotos")
        os.makedirs(os.path.join(inside, "dentro"))
        for name, source in [("b.pcx", "sample.pcx"), ("a.PCX", "window_blocks.pcx"),
                             ("dentro/c.pcx", "window_blocks.pcx")]:
            shutil.copy(site.path(source), os.path.join(inside, name))
        with open(os.path.join(inside, "leia.txt"), "w") as out:
            out.write("nada")
        page.driver.find_element("id", "folder").send_keys(inside)
        page.expect_view(picture, "a folder chosen: its first by name", 0, 0, 1)
        page.expect_title("a folder chosen", "a.PCX (1/2)")
        page.keys("\ue00c")
        page.wait_until("Esc after a chosen folder", lambda: page.visible("file"), timeout=15)
        empty = os.path.join(folder, "vazia")
        os.makedirs(empty)
        with open(os.path.join(empty, "leia.txt"), "w") as out:
            out.write("nada")
        page.driver.find_element("id", "folder").send_keys(empty)
        said = READ_ERROR + "\nvazia: a pasta não tem arquivos PCX nem DCX"
        page.wait_until(f"a folder without pictures: {said!r}", lambda: page.message() == said)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("ok: a drop while shown joins the list; folders dropped and chosen open in name order")


def accessible(page, picture):
    """The canvas is an image named after the picture and its size; the
    status row is told in a polite live region; Tab reaches the buttons,
    which then show, and Enter presses the one it is on."""
    page.load("?pcx=window_blocks.pcx")
    page.expect_view(picture, "for a screen reader", 0, 0, 1)
    height, width = picture.pixels.shape
    name = f"window_blocks.pcx, {width} x {height}"
    role, label, live, said = page.js("""
        const c = document.getElementById('screen');
        const s = document.getElementById('status-text');
        return [c.getAttribute('role'), c.getAttribute('aria-label'),
                s.getAttribute('aria-live'), s.textContent];""")
    if role != "img" or label != name or live != "polite" or said != "(0, 0)":
        raise Failure(f"accessible: the canvas is {role!r} named {label!r}, the live region "
                      f"{live!r} says {said!r}")
    from selenium.webdriver.common.keys import Keys

    page.keys(Keys.ARROW_RIGHT)
    page.wait_until("the live region follows the status row", lambda: page.js(
        "return document.getElementById('status-text').textContent;") == "(5, 0)")
    page.keys(Keys.TAB)
    page.wait_until("Tab on the first button", lambda: page.js(
        "return document.activeElement.id;") == "back" and controls_shown(page), timeout=5)
    page.keys(Keys.TAB, Keys.TAB, Keys.TAB, Keys.TAB)
    focused = page.js("return document.activeElement.id;")
    if focused != "zoom-in":
        raise Failure(f"accessible: five Tabs reach {focused!r}, not the zoom-in button")
    page.keys(Keys.ENTER)
    page.expect_view(picture, "Enter on the zoom-in button", 5, 0, 1, enlarge=2)
    page.keys("\ue00c")
    page.wait_until("Esc from a focused button", lambda: page.visible("file"), timeout=15)
    print(f"ok: accessible: the canvas {name!r}, the status row told, Tab and Enter on the "
          "buttons")


# The page takes WebGL only from a graphics card; the test's browser has
# none (its WebGL is SwiftShader, on the processor), so it is told it has.
FORCE_WEBGL = """
    const getExtension = WebGL2RenderingContext.prototype.getExtension;
    WebGL2RenderingContext.prototype.getExtension = function (name) {
      return name === 'WEBGL_debug_renderer_info' ? null : getExtension.call(this, name);
    };"""


def on_the_graphics_card(site, picture):
    """With a graphics card the screen's bytes and colours go to WebGL and
    its shader looks the colours up: the same pixels as the page's own
    look-up, the fade's levels, the status row's copy."""
    driver = open_browser()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FORCE_WEBGL})
        page = Page(driver, site)
        page.load()
        page.wait_until("the program started", lambda: page.js("return !!Module.calledRun;"))
        page.start_brightness_log()
        page.choose_files(site.path("window_blocks.pcx"))
        page.expect_view(picture, "WebGL", 0, 0, 1)
        check_fade(page.brightness_log(), True, "WebGL, the fade-in")
        if not page.js("return !!document.getElementById('screen').getContext('webgl2');"):
            raise Failure("WebGL: the canvas is not drawn with WebGL")
        from selenium.webdriver.common.keys import Keys

        page.keys(Keys.ARROW_RIGHT, Keys.ARROW_DOWN, "-")
        page.expect_view(picture, "WebGL, moved and shrunk", 5, 5, 2)
        page.keys("\ue00c")
        page.wait_until("Esc with WebGL", lambda: page.visible("file"), timeout=15)
        print("ok: WebGL: the same pixels, the fade, the keys")
    finally:
        driver.quit()
        shutil.rmtree(driver.profile, ignore_errors=True)


def reduced_motion(site, picture):
    """With prefers-reduced-motion the picture shows at once and leaves at
    once, without the fades."""
    driver = open_browser()
    try:
        page = Page(driver, site)
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        page.load()
        page.wait_until("the program started", lambda: page.js("return !!Module.calledRun;"))
        page.start_brightness_log()
        page.choose_files(site.path("window_blocks.pcx"))
        page.expect_view(picture, "reduced motion", 0, 0, 1)
        time.sleep(0.3)
        def took(log, top):
            """Seconds from the first frame that is neither black nor the
            picture to the last."""
            between = [t for t, b, on in log if on and 0.02 * top < b < 0.98 * top]
            return (between[-1] - between[0]) / 1000 if between else 0

        log = page.brightness_log()
        top = max(b for _, b, on in log if on)
        if took(log, top) > 0.2:
            raise Failure(f"reduced motion: {took(log, top):.2f} s between black and the picture")
        page.start_brightness_log()
        page.keys("\ue00c")
        page.wait_until("Esc with reduced motion", lambda: page.visible("file"), timeout=15)
        if took(page.brightness_log(), top) > 0.2:
            raise Failure("reduced motion: the picture faded out")
        print("ok: reduced motion: shown at once, left at once")
    finally:
        driver.quit()
        shutil.rmtree(driver.profile, ignore_errors=True)


def as_their_writers_store_it(pcx):
    """The same picture with its colours but not their marker after the
    image data, and with its data stored without runs (encoding 0)."""
    xmin, ymin, xmax, ymax = struct.unpack_from("<4h", pcx, 4)
    size = struct.unpack_from("<h", pcx, 66)[0] * pcx[65] * (ymax - ymin + 1)
    data, at = bytearray(), 128
    while len(data) < size:
        if pcx[at] >= 0xC0:
            data += bytes([pcx[at + 1]]) * (pcx[at] & 0x3F)
            at += 2
        else:
            data.append(pcx[at])
            at += 1
    if len(data) != size or pcx[at] != 12 or len(pcx) - at != 769:
        raise Failure("the test picture is not 256 colours with the marker before them")
    plain = bytearray(pcx[:128])
    plain[2] = 0
    return pcx[:at] + pcx[at + 1:], bytes(plain) + bytes(data) + pcx[at:]


def files_as_their_writers_stored_them(page, picture):
    for name, what in [("unmarked.pcx", "colours without their marker"),
                       ("plain.pcx", "data stored without runs")]:
        page.load(f"?pcx={name}")
        page.expect_view(picture, what, 0, 0, 1)
    print("ok: colours without their marker and data without runs shown as the picture")


def header(width, height, bytes_per_line):
    """A 128-byte PCX header for 8 bits in one plane."""
    fields = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72)
    fields += bytes(48) + struct.pack("<BBHH", 0, 1, bytes_per_line, 1)
    return fields + bytes(128 - len(fields))


def tools_at_hand():
    missing = [tool for tool in (CHROMIUM, CHROMEDRIVER) if not os.path.exists(tool)]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (tools/install-deps.sh installs them)")
    return not missing


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    site, picture_path = sys.argv[1:]
    if not tools_at_hand():
        return SKIPPED
    if not os.path.exists(os.path.join(site, "vistelo.wasm")):
        print(f"FAILED: no site in {site}: build it with make web", file=sys.stderr)
        return 1
    picture = Picture(picture_path)
    sample = Picture(os.path.join(site, "sample.pcx"))
    with open(picture_path, "rb") as f:
        blocks = f.read()
    pictures = {
        "window_blocks.pcx": blocks,
        "short.pcx": blocks[:100],
        # 65534 bytes a line, 32767 lines: just under 2 GB.
        "greedy.pcx": header(65534, 32767, 65534) + bytes(1000),
        "notpcx.pcx": b"\x89PNG\r\n\x1a\n" + bytes(120),
    }
    with open(os.path.join(site, "sample.pcx"), "rb") as f:
        pictures["fax.dcx"] = make_dcx([f.read(), blocks])
    pictures["unmarked.pcx"], pictures["plain.pcx"] = as_their_writers_store_it(blocks)
    driver = None
    try:
        with Site(site, pictures) as served:
            driver = open_browser()
            page = Page(driver, served)
            start_up(page)
            view_through_the_chooser(page, served.path("window_blocks.pcx"), picture)
            open_by_address_and_sample(page, picture, sample)
            files_as_their_writers_stored_them(page, picture)
            read_errors_and_other_ways_in(
                page, served.path("window_blocks.pcx"), picture,
                [served.path("window_blocks.pcx"), served.path("sample.pcx")], (picture, sample))
            dcx_page_by_page(page, served.path("fax.dcx"), (sample, picture))
            mouse_on_the_page(page, picture)
            files_from_anywhere(page, served, picture, sample)
            accessible(page, picture)
            reduced_motion(served, picture)
            on_the_graphics_card(served, picture)
            touch_on_a_phone(page, [served.path("window_blocks.pcx"), served.path("sample.pcx")],
                             picture, sample)
            in_each_language(served)
            each_build(served, picture)
            errors = [entry["message"] for entry in driver.get_log("browser")
                      if entry["level"] == "SEVERE" and "missing.pcx" not in entry["message"]]
            if errors:
                raise Failure(f"the browser reported errors: {errors}")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        if driver is not None:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
    return 0


def each_build(site, picture):
    """The program the page loads: the build with WebAssembly's vectors where
    the browser accepts them, the build without them where it does not (told
    here by a browser whose WebAssembly.validate refuses everything); either
    shows the picture."""
    cases = [
        ("a browser with vectors", "", "vistelo.wasm", "vistelo-plain.wasm"),
        ("a browser without vectors", "WebAssembly.validate = () => false;",
         "vistelo-plain.wasm", "vistelo.wasm"),
    ]
    for what, before, loaded, not_loaded in cases:
        driver = open_browser()
        try:
            if before:
                driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": before})
            page = Page(driver, site)
            page.load("?pcx=window_blocks.pcx")
            page.expect_view(picture, what, 0, 0, 1)
            names = page.js("return performance.getEntriesByType('resource')"
                            ".map(e => new URL(e.name).pathname.split('/').pop());")
            if loaded not in names or not_loaded in names:
                raise Failure(f"{what}: the page fetched {sorted(names)}, not {loaded} alone")
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)
    print("ok: the program with vectors where the browser has them, without them elsewhere")


PT_SHORT = READ_ERROR + "\nshort.pcx: o cabeçalho está incompleto: 100 de 128 bytes"
EN_SHORT = "Error reading the file.\nshort.pcx: the header is cut short: 100 of 128 bytes"


def in_each_language(site):
    """The page in the browser's language: Portuguese or English, its texts,
    its buttons' labels and its errors, the program's own reasons among
    them; Portuguese for any other."""
    cases = [
        ("pt-BR", "pt", "Abrir o exemplo", "Voltar à escolha de arquivos",
         "Próxima figura (Espaço)", PT_SHORT, "Não foi possível obter a figura missing.pcx."),
        ("en-GB", "en", "Open the sample", "Back to choosing files", "Next picture (Space)",
         EN_SHORT, "The picture missing.pcx could not be fetched."),
        ("de-DE,en", "en", "Open the sample", "Back to choosing files", "Next picture (Space)",
         EN_SHORT, "The picture missing.pcx could not be fetched."),
        ("fr-FR", "pt", "Abrir o exemplo", "Voltar à escolha de arquivos",
         "Próxima figura (Espaço)", PT_SHORT, "Não foi possível obter a figura missing.pcx."),
    ]
    for language, lang, sample, back, next_title, read_error, not_fetched in cases:
        driver = open_browser(language=language)
        try:
            page = Page(driver, site)
            page.load()
            page.wait_until(f"{language}: the page's language", lambda: page.js(
                "return document.documentElement.lang;") == lang)
            seen = page.js("""return [document.getElementById('sample').textContent,
                document.getElementById('back').getAttribute('aria-label'),
                document.getElementById('next').title];""")
            if seen != [sample, back, next_title]:
                raise Failure(f"{language}: texts {seen}, not {[sample, back, next_title]}")
            for query, said in (("?pcx=short.pcx", read_error), ("?pcx=missing.pcx", not_fetched)):
                page.load(query)
                page.wait_until(f"{language} {query}: {said!r}", lambda: page.message() == said)
            page.js("document.getElementById('sample').click();")
            page.wait_until(f"{language}: the sample shown", lambda: page.visible("screen-box"))
            print(f"ok: {language}: the page in {lang}: {sample!r}, {back!r}, {read_error!r}, "
                  f"{not_fetched!r}")
        finally:
            driver.quit()
            shutil.rmtree(driver.profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
