"""A home of its own for what an end-to-end test starts (an X server, a
terminal, a browser, the viewer): HOME and the XDG folders in a fresh
folder, so that nothing a user's own runs left behind (kitty's remembered
window size in ~/.cache/kitty, a browser's settings, a desktop's) changes
what the test sees, and the test leaves nothing in the user's home."""

import os
import shutil
import tempfile

FOLDERS = {"XDG_CONFIG_HOME": "config", "XDG_CACHE_HOME": "cache", "XDG_DATA_HOME": "data",
           "XDG_STATE_HOME": "state", "XDG_RUNTIME_DIR": "runtime"}


def own_home(env, inside=None):
    """Points `env` at a new home and returns its folder (remove_home ends
    it); with `inside`, the home is a folder there, gone with it."""
    home = tempfile.mkdtemp(prefix="vistelo-home-", dir=inside)
    env["HOME"] = home
    for name, folder in FOLDERS.items():
        path = os.path.join(home, folder)
        os.mkdir(path, 0o700)
        env[name] = path
    return home


def remove_home(home):
    shutil.rmtree(home, ignore_errors=True)
