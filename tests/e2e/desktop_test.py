#!/usr/bin/python3
"""The viewer as the desktop starts it, under Xvfb, with no terminal: standard
input, output and error are no terminals, as when a file manager opens a
file.

- A file that cannot be read: a window says so, with the reason, until a key;
  the exit code and the lines on standard output and error are as ever.
- A --modo value that is no mode: the same window, with the modes the display
  shows.
- The file of choices in $XDG_CONFIG_HOME/vistelo: the mode left in is the
  next run's start; a file that is not understood gives one line and the
  first run's start, and is replaced on the way out.
- The window's close button (WM_DELETE_WINDOW, as a window manager sends it):
  the viewer leaves at once, without its fade; the window of a file that
  cannot be read closes too.

Usage: desktop_test.py VISTELO PICTURE.pcx
Exits 0 when all is well, 1 on a failure, 77 when Xvfb, xdotool or
ImageMagick are missing.
"""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import SKIPPED, Failure, Xvfb, tools_at_hand  # noqa: E402


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def press_close_button(x11, window):
    """What a window manager sends when its close button is pressed: the
    window's WM_DELETE_WINDOW protocol message."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(x11.env["DISPLAY"].encode())
    if not display:
        raise Failure("cannot reach the X server to press the close button")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def start(x11, vistelo, args, config):
    env = dict(x11.env, XDG_CONFIG_HOME=config, LC_ALL="C.UTF-8", LANGUAGE="")
    return subprocess.Popen([vistelo] + args, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def message_window(x11, timeout=15):
    """The window the program's lines are shown in (SDL's dialog, named as the
    program), once it is up."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for window in x11.run("xdotool", "search", "--onlyvisible", "--class", "").stdout.split():
            if x11.run("xdotool", "getwindowname", window).stdout.strip() == "vistelo":
                return window
        time.sleep(0.1)
    raise Failure("no window named vistelo appeared")


def expect_message_window(x11, process, what):
    """The window stays until a key, then the program ends: its output."""
    window = message_window(x11)
    shot = x11.screenshot()
    x, y, w, h = x11.geometry(window)
    inside = shot[y:y + h, x:x + w]
    if len({tuple(p) for p in inside.reshape(-1, 3)[::7]}) < 2:
        raise Failure(f"{what}: the window shows nothing")
    time.sleep(1.0)
    if process.poll() is not None:
        raise Failure(f"{what}: the program ended before a key was pressed")
    x11.run("xdotool", "windowfocus", "--sync", window)
    x11.run("xdotool", "key", "Return")
    try:
        out, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: a key did not close the window")
    print(f"ok: {what}: a window {w} x {h} until a key")
    return process.returncode, out, err


def unreadable_file(x11, vistelo, config):
    process = start(x11, vistelo, ["/no/such/picture.pcx"], config)
    try:
        code, out, err = expect_message_window(x11, process, "a file that cannot be read")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    want_err = "vistelo: /no/such/picture.pcx: arquivo não encontrado\n"
    if code != 1 or out != "Erro na leitura do arquivo.\n" or err != want_err:
        raise Failure(f"a file that cannot be read: exit code {code}, standard output {out!r}, "
                      f"standard error {err!r}")
    print("ok: a file that cannot be read: exit code 1, the same lines as ever")


def bad_mode(x11, vistelo, picture_path, config):
    process = start(x11, vistelo, ["--modo", "bogus", picture_path], config)
    try:
        code, out, err = expect_message_window(x11, process, "--modo bogus")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    lines = err.splitlines()
    if (code != 1 or out or len(lines) != 2
            or lines[0] != "vistelo: --modo bogus: não é um modo (13h, LARGURAxALTURA ou tela)"
            or not lines[1].startswith("vistelo: esta tela mostra os modos 13h, 640x400, 640x480")):
        raise Failure(f"--modo bogus: exit code {code}, standard output {out!r}, "
                      f"standard error {err!r}")
    print(f"ok: --modo bogus: exit code 1, {lines[1]!r}")


def view_and_leave(x11, vistelo, picture_path, config, keys, want_err=""):
    """Views the picture, presses `keys`, then Esc; the mode it started in
    is told by the status row's place, so only the way out is checked."""
    process = start(x11, vistelo, [picture_path], config)
    try:
        window = x11.window(os.path.basename(picture_path))
        time.sleep(3.5)  # the fade-in
        x11.run("xdotool", "windowfocus", "--sync", window)
        for key in keys:
            x11.run("xdotool", "key", key)
            time.sleep(0.3)
        x11.run("xdotool", "key", "Escape")
        out, err = process.communicate(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if process.returncode != 0 or out or err != want_err:
        raise Failure(f"{keys}: exit code {process.returncode}, standard output {out!r}, "
                      f"standard error {err!r}, not {want_err!r}")


def kept(config):
    with open(os.path.join(config, "vistelo", "escolhas"), encoding="utf-8") as file:
        return file.read()


def expect_kept(config, mode, what):
    text = kept(config)
    if f"[janela]\nmodo={mode}\n" not in text:
        raise Failure(f"{what}: the file of choices holds {text!r}, not modo={mode}")
    print(f"ok: {what}: modo={mode} kept")


def close_button(x11, vistelo, picture_path, config):
    """The close button ends the viewer at once, and closes the window that
    says a file cannot be read."""
    process = start(x11, vistelo, [picture_path], config)
    try:
        window = x11.window(os.path.basename(picture_path))
        time.sleep(3.5)  # the fade-in
        pressed = time.monotonic()
        press_close_button(x11, window)
        out, err = process.communicate(timeout=20)
        took = time.monotonic() - pressed
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if process.returncode != 0 or out or err or took > 1.0:
        raise Failure(f"the close button: exit code {process.returncode} after {took:.2f} s, "
                      f"standard output {out!r}, standard error {err!r}")
    if x11.windows(os.path.basename(picture_path)):
        raise Failure("the close button: a window is left behind")
    print(f"ok: the close button: exit code 0 after {took:.2f} s, no fade")
    process = start(x11, vistelo, ["/no/such/picture.pcx"], config)
    try:
        press_close_button(x11, message_window(x11))
        out, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("the close button did not close the window of a file that cannot be read")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if process.returncode != 1 or out != "Erro na leitura do arquivo.\n":
        raise Failure(f"the close button on the message: exit code {process.returncode}, "
                      f"standard output {out!r}")
    print("ok: the close button closes the window of a file that cannot be read")


def choices(x11, vistelo, picture_path, config):
    # A first run: no folder yet; mode 13h, kept on the way out.
    view_and_leave(x11, vistelo, picture_path, config, [])
    expect_kept(config, "13h", "a first run")
    # Two presses of m: mode 640 x 480 when the run ends...
    view_and_leave(x11, vistelo, picture_path, config, ["m", "m"])
    expect_kept(config, "640x480", "m twice")
    # ... and the next run starts in it: left at once, it is kept again.
    view_and_leave(x11, vistelo, picture_path, config, [])
    expect_kept(config, "640x480", "the next run")
    # A file that is not understood: one line, the first run's start.
    with open(os.path.join(config, "vistelo", "escolhas"), "w", encoding="utf-8") as file:
        file.write("this is not a file of choices\n")
    path = os.path.join(config, "vistelo", "escolhas")
    view_and_leave(x11, vistelo, picture_path, config, [],
                   f"vistelo: {path}: as escolhas guardadas não se entendem na linha 1; "
                   "começando sem elas\n")
    expect_kept(config, "13h", "a file not understood")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 1
    vistelo, picture_path = sys.argv[1:]
    if not tools_at_hand():
        return SKIPPED
    try:
        with tempfile.TemporaryDirectory() as folder, Xvfb() as x11:
            config = os.path.join(folder, "config")
            unreadable_file(x11, vistelo, config)
            bad_mode(x11, vistelo, picture_path, config)
            choices(x11, vistelo, picture_path, config)
            close_button(x11, vistelo, picture_path, config)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
