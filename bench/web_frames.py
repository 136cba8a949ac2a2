#!/usr/bin/python3
"""How fast the web page redraws in its own mode on a large screen, in
headless Chromium: a laptop window of 1440 x 900 CSS pixels at device pixel
ratio 2, so the page's own mode is 2880 x 1800 screen pixels, showing a
3000 x 2000 picture. Two figures, each with the processor as it is and
slowed four times (DevTools' CPU throttling):

- a key: from the keydown of Right to the first animation frame after the
  canvas has the new view (the median and the slowest of the keys pressed),
  and of it (medians) the program's time until it hands the frame to the
  page and the page's time drawing it;
- a drag: the frames the canvas is redrawn in a second while the pointer
  moves once every animation frame.

Each is measured twice in the same run: the page looking the colours up
itself into a 2D canvas (what it does without a graphics card, as here),
the reference the ratios are given against, and the page told to use
WebGL, the screen's bytes looked up by the graphics card's shader.
Headless Chromium here has no graphics card: its WebGL runs on the
processor (SwiftShader), which the page itself would not use; a real
card's figures are better.

    make web && /usr/bin/python3 bench/web_frames.py build-web/site [--keys N]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from io import BytesIO

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from web_test import Site, open_browser  # noqa: E402

# The page's frames: when each was drawn, and the animation frame after it.
WATCH_FRAMES = """
    window.frames = [];
    const draw = VisteloPage.drawScreen;
    VisteloPage.drawScreen = (...args) => {
      const start = performance.now();
      draw(...args);
      const drawn = performance.now();
      requestAnimationFrame(() => frames.push([start, drawn, performance.now()]));
    };"""

# The page takes WebGL only from a graphics card; here it is told the
# processor's (SwiftShader) is one.
FORCE_WEBGL = """
    const getExtension = WebGL2RenderingContext.prototype.getExtension;
    WebGL2RenderingContext.prototype.getExtension = function (name) {
      return name === 'WEBGL_debug_renderer_info' ? null : getExtension.call(this, name);
    };"""

NO_WEBGL = """
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : getContext.call(this, kind, ...rest);
    };"""

# A key, then the first animation frame after the frame it brought.
PRESS = """
    const done = arguments[arguments.length - 1];
    const seen = frames.length;
    const pressed = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown',
        {key: 'ArrowRight', code: 'ArrowRight', bubbles: true, cancelable: true}));
    const wait = () => frames.length > seen
        ? done([frames[seen][2] - pressed, frames[seen][0] - pressed,
                frames[seen][1] - frames[seen][0]])
        : setTimeout(wait, 1);
    wait();"""

# A mouse drag across the screen, one move an animation frame, for `seconds`.
DRAG = """
    const [seconds] = arguments;
    const done = arguments[arguments.length - 1];
    const box = document.getElementById('screen-box');
    const at = (type, x, buttons) => box.dispatchEvent(new PointerEvent(type, {
        pointerId: 1, pointerType: 'mouse', clientX: x, clientY: 400, buttons, bubbles: true}));
    box.setPointerCapture = () => {};
    at('pointerdown', 1200, 1);
    const seen = frames.length;
    const start = performance.now();
    let x = 1200;
    const step = () => {
      if (performance.now() - start >= seconds * 1000) {
        at('pointerup', x, 0);
        done((frames.length - seen) / ((performance.now() - start) / 1000));
        return;
      }
      x -= 3;
      at('pointermove', x, 1);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);"""


def large_picture():
    y, x = np.mgrid[0:2000, 0:3000]
    pixels = ((x // 3 + y // 5 + (x * y) // 97) % 256).astype(np.uint8)
    image = Image.fromarray(pixels, "P")
    image.putpalette([(i * 7 + c * 85) % 256 for i in range(256) for c in range(3)])
    out = BytesIO()
    image.save(out, format="PCX")
    return out.getvalue()


def measure(served, webgl, slowdown, keys):
    driver = open_browser("--force-device-scale-factor=2", "--window-size=1440,900")
    try:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 1440, "height": 900, "deviceScaleFactor": 2, "mobile": False})
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": FORCE_WEBGL if webgl else NO_WEBGL})
        driver.get(served.url + "index.html?pcx=large.pcx")
        for _ in range(400):
            if driver.execute_script("return !!window.VisteloPage && !!Module.calledRun && "
                                     "!document.getElementById('screen-box').hidden;"):
                break
            time.sleep(0.05)
        driver.execute_script(WATCH_FRAMES)
        time.sleep(3.5)  # the fade-in
        size = lambda: driver.execute_script(  # noqa: E731
            "const c = document.getElementById('screen'); return [c.width, c.height];")
        for _ in range(8):
            if size() == [2880, 1800]:
                break
            before = size()
            driver.execute_script("window.dispatchEvent(new KeyboardEvent('keydown', "
                                  "{key: 'm', code: 'KeyM', bubbles: true}));")
            while size() == before:
                time.sleep(0.05)
        if size() != [2880, 1800]:
            raise RuntimeError(f"the page's own mode is {size()}, not 2880 x 1800")
        time.sleep(0.5)
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": slowdown})
        driver.set_script_timeout(60)
        took = [driver.execute_async_script(PRESS) for _ in range(keys)]
        fps = driver.execute_async_script(DRAG, 3)
        program, drawing = (statistics.median(t[i] for t in took) for i in (1, 2))
        return statistics.median(t[0] for t in took), max(t[0] for t in took), program, drawing, fps
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("--keys", type=int, default=20)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "vistelo.wasm")):
        print(f"no site in {args.site}: build it with make web", file=sys.stderr)
        return 1
    with Site(args.site, {"large.pcx": large_picture()}) as served:
        print("The page's own mode, 2880 x 1800, in headless Chromium (no graphics card):")
        print(f"{'':24} {'key, median':>12} {'slowest':>9} {'program':>9} {'drawing':>9} "
              f"{'drag':>10}")
        for slowdown in (1, 4):
            reference = None
            for webgl, what in ((False, "2D, page's look-up"), (True, "WebGL")):
                median, slowest, program, drawing, fps = measure(served, webgl, slowdown,
                                                                 args.keys)
                line = (f"{what + (', CPU / 4' if slowdown > 1 else ''):24} {median:9.1f} ms "
                        f"{slowest:6.1f} ms {program:6.1f} ms {drawing:6.1f} ms {fps:6.1f} fps")
                if reference:
                    line += (f"   key {reference[0] / median:.1f}x faster, drag "
                             f"{fps / reference[1]:.1f}x the frames")
                else:
                    reference = (median, fps)
                print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
