#!/usr/bin/python3
"""A PCX picture opened in Eye of GNOME through the gdk-pixbuf module, end to
end: under Xvfb with its own session bus, eog is given the file, and the
screenshot must hold the picture, pixel for pixel, as Pillow decodes it.

Usage: eog_test.py LOADERS_CACHE PICTURE.pcx...
Each picture is opened in an eog of its own; then a DCX file made of the
first, behind a page that starts past its end, named without an extension,
with the package's MIME type for DCX files in the session's MIME database:
eog must show the picture. Exits 0 when all is well, 1 on a failure (the screenshot is left in the
working directory as eog-failure.png), 77 when Xvfb, eog, dbus-run-session
or ImageMagick are missing.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from io import BytesIO
from pathlib import Path

import numpy as np
from PIL import Image

DCX_TYPE = Path(__file__).resolve().parents[2] / "share" / "vistelo-dcx.xml"


def find(screen, picture):
    """Where the picture lies whole in the screenshot, or None. The places
    are narrowed by a few of its pixels first, then compared whole."""
    h, w = picture.shape[:2]
    rows, cols = screen.shape[0] - h + 1, screen.shape[1] - w + 1
    if rows <= 0 or cols <= 0:
        return None
    rng = np.random.default_rng(1)
    places = np.ones((rows, cols), bool)
    for y, x in zip(rng.integers(0, h, 24), rng.integers(0, w, 24)):
        places &= np.all(screen[y:y + rows, x:x + cols] == picture[y, x], axis=2)
    for y, x in zip(*np.nonzero(places)):
        if np.array_equal(screen[y:y + h, x:x + w], picture):
            return int(x), int(y)
    return None


def dcx_of(picture, folder):
    """A DCX file whose first page starts past its end, its second `picture`."""
    page = Path(picture).read_bytes()
    path = Path(folder) / "fax"
    path.write_bytes(struct.pack("<IIII", 987654321, 1 << 30, 16, 0) + page)
    return str(path)


def show(cache, path, reference=None):
    """0 when eog shows the picture (`reference`'s, when given), 1 otherwise."""
    with Image.open(reference or path) as im:
        picture = np.asarray(im.convert("RGB"))
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    home = tempfile.mkdtemp(prefix="vistelo-eog-")
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(DISPLAY=":" + number, GDK_PIXBUF_MODULE_FILE=cache, HOME=home,
               XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache",
               XDG_DATA_HOME=home + "/data", XDG_RUNTIME_DIR=home, GDK_BACKEND="x11",
               GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    if reference is not None:
        # The DCX type as the package installs it, in the session's own database.
        packages = Path(home) / "data" / "mime" / "packages"
        packages.mkdir(parents=True)
        shutil.copy(DCX_TYPE, packages / "vistelo.xml")
        subprocess.run(["update-mime-database", str(packages.parent)], check=True,
                       capture_output=True)
    # eog's own process: the sanitizers' runtime is not preloaded into it.
    env.pop("LD_PRELOAD", None)
    # In a session of its own, so that eog and its bus end together.
    errors_file = open(os.path.join(home, "eog-errors.txt"), "w+b")
    eog = subprocess.Popen(["dbus-run-session", "--", "eog", "--new-instance", path], env=env,
                           stdout=subprocess.DEVNULL, stderr=errors_file, start_new_session=True)
    screen = None
    found = None
    try:
        end = time.monotonic() + 30
        while time.monotonic() < end and found is None:
            time.sleep(0.5)
            shot = subprocess.run(["import", "-window", "root", "png:-"], env=env,
                                  capture_output=True, timeout=30)
            if shot.returncode == 0:
                screen = np.asarray(Image.open(BytesIO(shot.stdout)).convert("RGB"))
                found = find(screen, picture)
    finally:
        os.killpg(eog.pid, signal.SIGTERM)
        try:
            eog.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(eog.pid, signal.SIGKILL)
            eog.wait()
        errors_file.seek(0)
        errors = errors_file.read()
        errors_file.close()
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)
    if found is None:
        if screen is not None:
            Image.fromarray(screen).save("eog-failure.png")
        print(f"FAIL: {path}: the picture is not in eog's window; eog said: {errors.decode()[-800:]}")
        return 1
    print(f"eog shows {Path(path).name}, {picture.shape[1]} x {picture.shape[0]}, at {found}")
    if os.environ.get("EOG_TEST_KEEP"):
        Image.fromarray(screen).save(Path(os.environ["EOG_TEST_KEEP"]) / (Path(path).stem + ".png"))
    return 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    for tool in ("Xvfb", "eog", "dbus-run-session", "import", "update-mime-database"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing")
            return 77
    status = max(show(sys.argv[1], path) for path in sys.argv[2:])
    with tempfile.TemporaryDirectory() as folder:
        return max(status, show(sys.argv[1], dcx_of(sys.argv[2], folder), sys.argv[2]))


if __name__ == "__main__":
    sys.exit(main())
