#!/usr/bin/python3
"""How fast the web page redraws in its own mode on a large screen, in
headless Chromium: a laptop window of 1440 x 900 CSS pixels at device pixel
ratio 2, so the page's own mode is 2880 x 1800 screen pixels, showing a
3000 x 2000 picture. Three figures, each with the processor as it is and
slowed four times (DevTools' CPU throttling):

- a key: from the keydown of Right or Left (in turn, so that each moves the
  view) to the first animation frame after the
  canvas has the new view (the median and the slowest of the keys pressed),
  and of it (medians) the program's time until it hands that frame to the
  page and the time from there to the animation frame (the page's drawing,
  and its wait for the browser's frame: the page draws in it);
- a key at the picture's edge (Left at its left edge), which changes only
  the status row: from the keydown to the first animation frame after the
  frame it brought;
- a drag: the frames with a new view a second while the pointer moves once
  every animation frame, and the most times the page painted the canvas
  between two animation frames meanwhile;
- how many of the keys' and the drag's frames came a browser frame late:
  handed to the page after the browser had begun the frame that was next
  when they were copied, so drawn in the one after.

Each is measured with the page looking the colours up itself into a 2D
canvas (what it does without a graphics card, as here), and with the page
told to use WebGL, the screen's bytes looked up by the graphics card's
shader. Headless Chromium here has no graphics card: its WebGL runs on the
processor (SwiftShader), which the page itself would not use; a real
card's figures are better. With --reference, another build of the site
(the page before a change) is measured in the same run, each figure beside
the same of the other, and their ratios given.

    make web && /usr/bin/python3 bench/web_frames.py build-web/site [--keys N]
        [--reference OTHER-SITE]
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

# The page's frames: when each was drawn, the animation frame after it,
# whether it brought a new view (a row of the picture's, a third of the way
# down, changed) or only new text on the status row, and whether that
# animation frame was a later one than the first to begin after it was
# handed over (its time more than half a frame after the hand-over: the
# frame came too late for the browser's frame it was meant for).
WATCH_FRAMES = """
    window.frames = [];
    let seenRow = null;
    const draw = VisteloPage.drawScreen;
    VisteloPage.drawScreen = (...args) => {
      const [pixels, , width, height] = args;
      const at = Math.floor(height / 3) * width;
      const row = pixels.slice(at, at + width);
      const moved = !seenRow || row.some((v, i) => v !== seenRow[i]);
      seenRow = row;
      const start = performance.now();
      draw(...args);
      const drawn = performance.now();
      requestAnimationFrame(time => frames.push(
          [start, drawn, performance.now(), moved, time - drawn > 1000 / 120]));
    };
    // The canvas drawn: its 2D image put, or its WebGL triangles drawn.
    window.paints = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      paints += this.canvas.id === 'screen' ? 1 : 0;
      return put.apply(this, args);
    };
    const triangles = WebGL2RenderingContext.prototype.drawArrays;
    WebGL2RenderingContext.prototype.drawArrays = function (...args) {
      paints += 1;
      return triangles.apply(this, args);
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

# A key, then the first animation frame after the frame with its new view
# (`moves`), or after the first frame it brought (a key at the picture's
# edge: only the status row changes). The key comes at a random moment of
# the browser's frames, as a user's would (not at the moment after one that
# the script's own steps would give it).
PRESS = """
    const [key, moves] = arguments;
    const done = arguments[arguments.length - 1];
    setTimeout(() => {
      const seen = frames.length;
      const pressed = performance.now();
      window.dispatchEvent(new KeyboardEvent('keydown',
          {key: key, code: key, bubbles: true, cancelable: true}));
      const wait = () => {
        const shown = frames.slice(seen).find(f => f[3] || !moves);
        if (shown) {
          done([shown[2] - pressed, shown[0] - pressed, shown[2] - shown[0], shown[4]]);
        } else {
          setTimeout(wait, 1);
        }
      };
      wait();
    }, Math.random() * 50);"""

# A mouse drag, one move an animation frame, for `seconds`: 3 CSS pixels
# left, 16 times, then back, so that the view (the keys leave it at the
# picture's left edge or 5 pixels from it, and it goes at most 120 pixels
# from there) keeps moving; the frames a second with a new view.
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
    let moves = 0;
    let painted = paints;
    let mostPaints = 0;
    const step = () => {
      mostPaints = Math.max(mostPaints, paints - painted);
      painted = paints;
      if (performance.now() - start >= seconds * 1000) {
        at('pointerup', x, 0);
        const moved = frames.slice(seen).filter(f => f[3]);
        done([moved.length / ((performance.now() - start) / 1000), mostPaints,
              moved.filter(f => f[4]).length, moved.length]);
        return;
      }
      x += Math.floor(moves++ / 16) % 2 === 0 ? -3 : 3;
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
        edge = [driver.execute_async_script(PRESS, "ArrowLeft", False) for _ in range(keys // 2)]
        # Right and Left in turn, so that every key moves the view.
        took = [driver.execute_async_script(PRESS, ("ArrowRight", "ArrowLeft")[i % 2], True)
                for i in range(keys)]
        fps, most_drawn, late_dragged, dragged = driver.execute_async_script(DRAG, 3)
        return {
            "key": statistics.median(t[0] for t in took),
            "slowest": max(t[0] for t in took),
            "program": statistics.median(t[1] for t in took),
            "to frame": statistics.median(t[2] for t in took),
            "edge": statistics.median(t[0] for t in edge),
            "drag": fps,
            "most drawn": most_drawn,
            "late": f"{sum(t[3] for t in took + edge)}/{len(took) + len(edge)}",
            "late dragged": f"{late_dragged}/{dragged}",
        }
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("--keys", type=int, default=20)
    parser.add_argument("--reference", help="another build of the site (the page before a "
                        "change), measured in the same run: the ratios are given against it")
    args = parser.parse_args()
    sites = [("", args.site)] + ([("before: ", args.reference)] if args.reference else [])
    for _, site in sites:
        if not os.path.exists(os.path.join(site, "vistelo.wasm")):
            print(f"no site in {site}: build it with make web", file=sys.stderr)
            return 1
    print("The page's own mode, 2880 x 1800, in headless Chromium (no graphics card):")
    print(f"{'':34} {'key, median':>12} {'slowest':>9} {'program':>9} {'to frame':>9} "
          f"{'edge key':>9} {'drag':>10}  most paints between two animation frames, dragged; "
          f"frames a browser frame late: keys, dragged")
    for slowdown in (1, 4):
        for webgl, what in ((False, "2D, page's look-up"), (True, "WebGL")):
            figures = {}
            for label, site in sites:
                with Site(site, {"large.pcx": large_picture()}) as served:
                    f = measure(served, webgl, slowdown, args.keys)
                figures[label] = f
                name = label + what + (", CPU / 4" if slowdown > 1 else "")
                line = (f"{name:34} {f['key']:9.1f} ms {f['slowest']:6.1f} ms "
                        f"{f['program']:6.1f} ms {f['to frame']:6.1f} ms {f['edge']:6.1f} ms "
                        f"{f['drag']:6.1f} fps  {f['most drawn']}; {f['late']}, {f['late dragged']}")
                print(line, flush=True)
            if args.reference:
                now, before = figures[""], figures["before: "]
                print(f"{'':34} key {before['key'] / now['key']:.2f}x faster, edge key "
                      f"{before['edge'] / now['edge']:.2f}x faster, drag "
                      f"{now['drag'] / before['drag']:.2f}x the frames", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
