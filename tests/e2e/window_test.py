#!/usr/bin/python3
"""The built viewer in a real window, end to end: under Xvfb, keys typed with
xdotool, screenshots compared with the picture's own pixels and palette as
Pillow decodes them.

Usage: window_test.py VISTELO PICTURE.pcx
Exits 0 when all is well, 1 on a failure (screenshots of it are left in the
working directory), 77 when Xvfb, xdotool or ImageMagick are missing.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from io import BytesIO

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from own_home import own_home, remove_home  # noqa: E402

SCREEN_W, SCREEN_H = 320, 200
SHOWN_H = 240  # the 4:3 height the 200 rows are stretched to
TEXT_CELLS = 12  # the status text's cells at the left of the bottom row


class Failure(Exception):
    pass


def expand6(v):
    return (v * 255 + 31) // 63


class Xvfb:
    """A virtual X server on a display number it picks itself, and a home of
    its own for it and for everything run on it."""

    def __enter__(self):
        self.env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "VISTELO_DISPLAY")}
        self.home = own_home(self.env)
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            remove_home(self.home)
            raise Failure("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        # A window loads the system's X, GL and D-Bus libraries, which keep a
        # few blocks to the end, some in libraries unloaded before the leak
        # check could name them. Leaks are the other tests' business; in a
        # sanitized build every memory access here is still checked.
        options = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        remove_home(self.home)

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)

    def screenshot(self):
        shot = subprocess.run(["import", "-window", "root", "png:-"], env=self.env,
                              capture_output=True, timeout=30, check=True)
        return np.asarray(Image.open(BytesIO(shot.stdout)).convert("RGB"))

    def windows(self, title):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$")
        return found.stdout.split()

    def window(self, title, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            found = self.windows(title)
            if found:
                return found[0]
            time.sleep(0.1)
        raise Failure(f"no window titled {title!r} appeared")

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


class Picture:
    """The picture's palette indices and the colours the VGA shows for them."""

    def __init__(self, path):
        image = Image.open(path)
        if image.mode != "P":
            raise Failure(f"{path} is not a palette picture")
        self.pixels = np.asarray(image)
        palette = np.array(image.getpalette()[:768], dtype=np.int64).reshape(256, 3)
        self.table = screen_table(palette, self.pixels)
        # The file holds 8-bit components; the DAC takes their top 6 bits.
        self.shown = expand6(self.table >> 2).astype(np.uint8)

    def screen(self, x, y, zoom, enlarge=1):
        """The 320 x 200 screen at offset (x, y) and shrink factor zoom: each
        screen pixel shows the mean colour of its zoom x zoom block in the
        table entry nearest to it (the mean's 6-bit cell). Enlarged instead,
        each picture pixel fills enlarge x enlarge screen pixels."""
        if enlarge > 1 or zoom == 1:
            rows = y + np.arange(SCREEN_H) // enlarge
            cols = x + np.arange(SCREEN_W) // enlarge
            return self.shown[self.pixels[np.ix_(rows, cols)]]
        block = self.pixels[y:y + SCREEN_H * zoom, x:x + SCREEN_W * zoom]
        colours = self.table[block].reshape(SCREEN_H, zoom, SCREEN_W, zoom, 3)
        sums = colours.sum(axis=(1, 3))
        area = zoom * zoom
        cells = (sums * ((1 << 32) // area + 1)) >> 34
        unique, where = np.unique(cells.reshape(-1, 3), axis=0, return_inverse=True)
        distance = ((unique[:, None, :] * 8 + 3 - self.table[None, :, :] * 2) ** 2).sum(axis=2)
        nearest = np.argmin(distance, axis=1)[where.reshape(-1)]
        return self.shown[nearest.reshape(SCREEN_H, SCREEN_W)]


def screen_table(palette, pixels):
    """The colour table the viewer loads for a picture of one byte a pixel:
    its own colours, black and white in entries it leaves unused unless it
    shows them already, then blends of each pair of its own colours in
    the entries still free, as many steps a pair as they all allow."""
    used = np.zeros(256, dtype=bool)
    used[np.unique(pixels)] = True
    own = used.copy()
    table = np.where(used[:, None], palette, 0)
    for shows, colour in ((lambda c: (c < 4).all(), 0), (lambda c: (c >= 252).all(), 255)):
        if not any(shows(table[v]) for v in range(256) if used[v]) and not used.all():
            free = int(np.argmin(used))
            table[free] = colour
            used[free] = True
    colours = [v for v in range(256) if own[v]]
    pairs = len(colours) * (len(colours) - 1) // 2
    free = [v for v in range(256) if not used[v]]
    if pairs and len(free) >= pairs:
        steps = len(free) // pairs
        at = iter(free)
        for i, a in enumerate(colours):
            for b in colours[i + 1:]:
                for k in range(1, steps + 1):
                    table[next(at)] = (table[a] * (steps + 1 - k) + table[b] * k +
                                       (steps + 1) // 2) // (steps + 1)
    return table


def viewport(geometry):
    """Where the 4:3 picture lies in the window: x, y, width, height."""
    _, _, width, height = geometry
    scale = min(width / SCREEN_W, height / SHOWN_H)
    w, h = SCREEN_W * scale, SHOWN_H * scale
    return (width - w) / 2, (height - h) / 2, w, h


def sample_positions(origin, span, count):
    """For each of `count` equal parts of `span` window pixels from `origin`:
    a pixel just inside its start, one at its centre, one just inside its
    end. Nearest-neighbour scaling gives all three the part's colour;
    smoothing would blend the outer two with the neighbours."""
    step = span / count
    starts = origin + np.arange(count) * step
    return (np.floor(starts).astype(int) + 1, np.floor(starts + step / 2).astype(int),
            np.floor(starts + step).astype(int) - 2)


def compare(shot, geometry, expected):
    """Mismatches between the screenshot and the expected screen, sampled
    three times in every screen pixel; the status text cells are left out."""
    wx, wy, width, height = geometry
    vx, vy, vw, vh = viewport(geometry)
    columns = sample_positions(wx + vx, vw, SCREEN_W)
    rows = sample_positions(wy + vy, vh, SCREEN_H)
    wrong = np.zeros((SCREEN_H, SCREEN_W), dtype=bool)
    first = None
    for r, c in zip(rows, columns):
        seen = shot[np.ix_(r, c)]
        differs = np.any(seen != expected, axis=2)
        differs[SCREEN_H - 8:, : 8 * TEXT_CELLS] = False
        if first is None and differs.any():
            sy, sx = np.argwhere(differs)[0]
            first = (sx, sy, c[sx], r[sy], tuple(seen[sy, sx]), tuple(expected[sy, sx]))
        wrong |= differs
    problems = []
    if first is not None:
        sx, sy, px, py, seen, wanted = first
        problems.append(f"{int(wrong.sum())} of 64000 pixels differ, first screen ({sx}, {sy}) "
                        f"at ({px}, {py}): {seen} instead of {wanted}")
    # Letterbox: what lies beside or above and below the picture is black.
    window = shot[wy:wy + height, wx:wx + width]
    margin = 2
    bars = [window[:, : max(0, int(vx) - margin)], window[:, int(vx + vw) + margin:],
            window[: max(0, int(vy) - margin), :], window[int(vy + vh) + margin:, :]]
    if any(bar.size and bar.any() for bar in bars):
        problems.append("the bars around the picture are not black")
    return problems


def expect_view(x11, window, picture, what, x, y, zoom, timeout=15, enlarge=1):
    """Waits until the window shows the picture at (x, y, zoom)."""
    expected = picture.screen(x, y, zoom, enlarge)
    end = time.monotonic() + timeout
    while True:
        geometry = x11.geometry(window)
        shot = x11.screenshot()
        problems = compare(shot, geometry, expected)
        if not problems:
            factor = f"enlarged {enlarge} times" if enlarge > 1 else f"at factor {zoom}"
            print(f"ok: {what}: the window {geometry[2]} x {geometry[3]} shows ({x}, {y}) "
                  f"{factor}")
            return
        if time.monotonic() > end:
            name = "window_test_failure_" + re.sub(r"\W+", "_", what) + ".png"
            Image.fromarray(shot).save(name)
            raise Failure(f"{what}: " + "; ".join(problems) + f" (screenshot {name})")
        time.sleep(0.2)


def start(x11, vistelo, picture_path):
    return subprocess.Popen([vistelo, picture_path], env=x11.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def expect_clean_exit(x11, process, title, what, since, least_seconds, most_seconds=None):
    try:
        out, err = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the program did not end")
    took = time.monotonic() - since
    if err:
        print(f"(standard error: {err.strip()!r})")
    if process.returncode != 0:
        raise Failure(f"{what}: exit code {process.returncode}, standard error {err!r}")
    if took < least_seconds:
        raise Failure(f"{what}: ended {took:.2f} s after, before the fade-out could have run")
    if most_seconds is not None and took > most_seconds:
        raise Failure(f"{what}: ended {took:.2f} s after, not at once")
    if x11.windows(title):
        raise Failure(f"{what}: a window is left behind")
    print(f"ok: {what}: exit code 0 after {took:.1f} s, no window left")


def view_pan_shrink_and_leave(x11, vistelo, picture_path, picture, title):
    process = start(x11, vistelo, picture_path)
    try:
        window = x11.window(title)
        geometry = x11.geometry(window)
        if geometry[2:] != (1280, 960):
            raise Failure(f"the window opened at {geometry[2]} x {geometry[3]}, not 1280 x 960")
        x11.run("xdotool", "mousemove", str(geometry[0] + 640), str(geometry[1] + 480))
        x11.run("xdotool", "windowfocus", window)
        expect_view(x11, window, picture, "after the fade-in", 0, 0, 1)
        x11.run("xdotool", "key", "--delay", "100", "Right", "Right", "Right")
        expect_view(x11, window, picture, "after three Right", 15, 0, 1)
        x11.run("xdotool", "key", "minus")
        expect_view(x11, window, picture, "after minus", 15, 0, 2)
        # A window wider than 4:3: the same view, with black bars beside it.
        x11.run("xdotool", "windowsize", window, "1000", "480")
        expect_view(x11, window, picture, "in a wide window", 15, 0, 2)
        # "+" from the keypad: the text typed counts, not the key.
        x11.run("xdotool", "key", "KP_Add")
        expect_view(x11, window, picture, "after keypad plus", 15, 0, 1)
        pressed = time.monotonic()
        x11.run("xdotool", "key", "Escape")
        expect_clean_exit(x11, process, title, "Esc", pressed, 3.0)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def drag_wheel_and_enlarge(x11, vistelo, picture_path, picture, title):
    """The mouse: a left-button drag pans both ways, the wheel enlarges and
    shrinks about the pointer, and + enlarges past 1:1. The 1280 x 960
    window shows each screen pixel 4 wide and 4.8 tall."""
    process = start(x11, vistelo, picture_path)
    try:
        window = x11.window(title)
        wx, wy, _, _ = x11.geometry(window)

        def move(x, y):
            x11.run("xdotool", "mousemove", str(wx + x), str(wy + y))

        move(640, 480)
        x11.run("xdotool", "windowfocus", window)
        expect_view(x11, window, picture, "before the mouse", 0, 0, 1)
        # 400 x 240 window pixels up and left: 100 columns, 50 rows.
        move(800, 480)
        x11.run("xdotool", "mousedown", "1")
        move(600, 360)
        move(400, 240)
        x11.run("xdotool", "mouseup", "1")
        expect_view(x11, window, picture, "after a drag left and up", 100, 50, 1)
        x11.run("xdotool", "mousedown", "1")
        move(600, 360)
        x11.run("xdotool", "mouseup", "1")
        expect_view(x11, window, picture, "after a drag back right and down", 50, 25, 1)
        # A click alone moves nothing.
        x11.run("xdotool", "click", "1")
        expect_view(x11, window, picture, "after a click", 50, 25, 1)
        # The pointer over screen pixel (150, 75): picture point (200.5,
        # 100.5) stays under it.
        x11.run("xdotool", "click", "4")
        expect_view(x11, window, picture, "after the wheel up", 125, 63, 1, enlarge=2)
        x11.run("xdotool", "click", "5")
        expect_view(x11, window, picture, "after the wheel down", 50, 25, 1)
        x11.run("xdotool", "key", "plus")
        expect_view(x11, window, picture, "after plus at 1:1", 50, 25, 1, enlarge=2)
        x11.run("xdotool", "key", "--delay", "100", "plus", "Right")
        expect_view(x11, window, picture, "after plus and Right", 52, 25, 1, enlarge=3)
        pressed = time.monotonic()
        x11.run("xdotool", "key", "Escape")
        expect_clean_exit(x11, process, title, "Esc after the mouse", pressed, 3.0)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def leave_on_signal(x11, vistelo, picture_path, picture, title, signum):
    """A signal while the program sleeps waiting for a key ends it by the Esc
    path: fade-out, exit code 0."""
    process = start(x11, vistelo, picture_path)
    try:
        window = x11.window(title)
        expect_view(x11, window, picture, "waiting for a key", 0, 0, 1)
        sent = time.monotonic()
        process.send_signal(signum)
        expect_clean_exit(x11, process, title, signal.Signals(signum).name, sent, 3.0)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def turned_pictures(picture_path, folder, turns):
    """The picture again with its palette turned by each of `turns` entries,
    written with Pillow into `folder`: pictures alike in shape, unlike in
    colour. Returns their paths."""
    image = Image.open(picture_path)
    palette = image.getpalette()[:768]
    paths = []
    for turn in turns:
        copy = image.copy()
        copy.putpalette(palette[3 * turn:] + palette[:3 * turn])
        path = os.path.join(folder, f"turned{turn}.pcx")
        copy.save(path)
        paths.append(path)
    return paths


def expect_title(x11, window, title, timeout=15):
    end = time.monotonic() + timeout
    while True:
        name = x11.run("xdotool", "getwindowname", window).stdout.strip()
        if name == title:
            print(f"ok: the window is titled {title!r}")
            return
        if time.monotonic() > end:
            raise Failure(f"the window is titled {name!r}, not {title!r}")
        time.sleep(0.1)


def flip_through_three(x11, vistelo, paths):
    """Three files: Space and n go on, Backspace and p go back, round both
    ends; each switch shows the next picture from its top left at factor 1,
    in its own colours, under its own name and place."""
    pictures = [Picture(p) for p in paths]
    names = [os.path.basename(p) for p in paths]
    process = subprocess.Popen([vistelo] + paths, env=x11.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        window = x11.window(f"{names[0]} (1/3)")
        geometry = x11.geometry(window)
        x11.run("xdotool", "mousemove", str(geometry[0] + 640), str(geometry[1] + 480))
        x11.run("xdotool", "windowfocus", window)
        expect_view(x11, window, pictures[0], "the first of three", 0, 0, 1)
        x11.run("xdotool", "key", "--delay", "100", "Right", "minus")
        expect_view(x11, window, pictures[0], "the first, moved and shrunk", 5, 0, 2)
        for key, shown in (("space", 1), ("BackSpace", 0), ("BackSpace", 2), ("n", 0), ("n", 1),
                           ("p", 0), ("p", 2), ("space", 0)):
            x11.run("xdotool", "key", key)
            expect_view(x11, window, pictures[shown], f"{key} to picture {shown + 1}", 0, 0, 1)
            expect_title(x11, window, f"{names[shown]} ({shown + 1}/3)")
        pressed = time.monotonic()
        x11.run("xdotool", "key", "Escape")
        expect_clean_exit(x11, process, f"{names[0]} (1/3)", "Esc after flipping", pressed, 3.0)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def make_dcx(pages, offsets=None):
    """A DCX file of the pages (bytes) one after the other; `offsets` (a
    function of the pages' own offsets) gives another table (the pages start after it)."""
    entries = len(offsets([0] * len(pages))) if offsets else len(pages)
    at = 4 + 4 * (entries + 1)
    own = []
    for page in pages:
        own.append(at)
        at += len(page)
    table = offsets(own) if offsets else own
    return (struct.pack("<I", 987654321) + struct.pack(f"<{len(table)}I", *table)
            + bytes(4) + b"".join(pages))


def flip_through_a_dcx(x11, vistelo, paths, folder):
    """A DCX file whose second page starts past its end: the other pages
    flip as pictures do, each titled with its number and place, and the
    second is said once on standard error."""
    pictures = [Picture(p) for p in paths]
    pages = [open(p, "rb").read() for p in paths]
    fax = os.path.join(folder, "fax.dcx")
    with open(fax, "wb") as out:
        out.write(make_dcx(pages, lambda o: [o[0], 1 << 30, o[1], o[2]]))
    # Its messages in the program's own language, whatever the desktop's.
    env = {**x11.env, "LC_ALL": "C.UTF-8", "LANGUAGE": ""}
    process = subprocess.Popen([vistelo, fax], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        window = x11.window("fax.dcx #1 (1/3)")
        geometry = x11.geometry(window)
        x11.run("xdotool", "mousemove", str(geometry[0] + 640), str(geometry[1] + 480))
        x11.run("xdotool", "windowfocus", window)
        expect_view(x11, window, pictures[0], "the DCX file's first page", 0, 0, 1)
        for key, shown, title in (("space", 1, "fax.dcx #3 (2/3)"), ("n", 2, "fax.dcx #4 (3/3)"),
                                  ("space", 0, "fax.dcx #1 (1/3)"),
                                  ("BackSpace", 2, "fax.dcx #4 (3/3)")):
            x11.run("xdotool", "key", key)
            expect_view(x11, window, pictures[shown], f"{key} to {title}", 0, 0, 1)
            expect_title(x11, window, title)
        x11.run("xdotool", "key", "Escape")
        out, err = process.communicate(timeout=20)
        want = f"vistelo: {fax} #2: o cabeçalho está incompleto: 0 de 128 bytes\n"
        if process.returncode != 0 or err != want or out:
            raise Failure(f"DCX: exit code {process.returncode}, standard output {out!r}, "
                          f"standard error {err!r}, not {want!r}")
        print(f"ok: DCX: the page that does not read said once: {err.strip()!r}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def display_lost(vistelo, picture_path, picture, title):
    """The X server killed under the window, while it fades in and while it
    waits for a key: the run ends at once with one line in the program's
    language and exit code 1, and does not spin on the lost connection."""
    for moment in ("fading in", "waiting for a key"):
        with Xvfb() as x11:
            env = {**x11.env, "LC_ALL": "C.UTF-8", "LANGUAGE": ""}
            process = subprocess.Popen([vistelo, picture_path], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                window = x11.window(title)
                if moment == "waiting for a key":
                    expect_view(x11, window, picture, "before the display is lost", 0, 0, 1)
                x11.process.kill()
                x11.process.wait()
                since = time.monotonic()
                try:
                    out, err = process.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    raise Failure(f"display lost {moment}: the program did not end")
                took = time.monotonic() - since
                want = f"vistelo: a ligação com a tela X (DISPLAY {x11.env['DISPLAY']}) se perdeu\n"
                if process.returncode != 1 or err != want or out:
                    raise Failure(f"display lost {moment}: exit code {process.returncode}, standard "
                                  f"output {out!r}, standard error {err!r}, not {want!r}")
                if took > 3:
                    raise Failure(f"display lost {moment}: ended {took:.1f} s after, not at once")
                print(f"ok: display lost {moment}: exit code 1 after {took:.2f} s, {err.strip()!r}")
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()


def no_window_without_x(vistelo, picture_path):
    """Asked for the window where there is no X: one line on standard error,
    exit code 1."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["VISTELO_DISPLAY"] = "sdl"
    done = subprocess.run([vistelo, picture_path], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)
    lines = done.stderr.splitlines()
    if done.returncode != 1 or len(lines) != 1 or not lines[0].startswith("vistelo: ") or done.stdout:
        raise Failure(f"without X: exit code {done.returncode}, standard output {done.stdout!r}, "
                      f"standard error {done.stderr!r}")
    print(f"ok: without X: exit code 1, {lines[0]!r}")


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def tools_at_hand():
    """True when Xvfb, xdotool and ImageMagick's import are installed; says which are not."""
    missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing) + " (tools/install-deps.sh installs them)")
    return not missing


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    vistelo, picture_path = sys.argv[1:]
    if not tools_at_hand():
        return SKIPPED
    picture = Picture(picture_path)
    title = os.path.basename(picture_path)
    try:
        no_window_without_x(vistelo, picture_path)
        with Xvfb() as x11:
            view_pan_shrink_and_leave(x11, vistelo, picture_path, picture, title)
            drag_wheel_and_enlarge(x11, vistelo, picture_path, picture, title)
            leave_on_signal(x11, vistelo, picture_path, picture, title, signal.SIGINT)
            with tempfile.TemporaryDirectory() as folder:
                turned = turned_pictures(picture_path, folder, (40, 90))
                flip_through_three(x11, vistelo, [picture_path] + turned)
                flip_through_a_dcx(x11, vistelo, [turned[1], picture_path, turned[0]], folder)
        display_lost(vistelo, picture_path, picture, title)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
