"""The package installed on this machine and removed again: Debian's
gdk-pixbuf trigger must register the module on `dpkg -i` (gdk-pixbuf then
lists pcx and opens a PCX file) and unregister it on `dpkg -r`; and
shared-mime-info's trigger must take in the DCX type, so that gdk-pixbuf
opens a DCX file told by its first bytes alone.

Skipped, with a line saying why, where neither root nor sudo is at hand, or
where vistelo is installed already (it is left alone). Other builds on the
machine may hold dpkg's lock for a while: dpkg is tried again then.
"""

import os
import subprocess
import time

# A fresh process each time: gdk-pixbuf reads its loaders.cache once.
FORMATS = ("import gi, sys; gi.require_version('GdkPixbuf', '2.0');"
           "from gi.repository import GdkPixbuf;"
           "names = [f.get_name() for f in GdkPixbuf.Pixbuf.get_formats()];"
           "p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]) if 'pcx' in names else None;"
           "print('pcx' in names, p and (p.get_width(), p.get_height()))")


def formats(picture):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("GDK_PIXBUF", "LD_PRE"))}
    return subprocess.run(["/usr/bin/python3", "-c", FORMATS, picture], env=env,
                          capture_output=True, text=True).stdout.strip()


def dpkg(sudo, *args):
    deadline = time.monotonic() + 300
    while True:
        r = subprocess.run(sudo + ["dpkg", *args], capture_output=True, text=True)
        if r.returncode == 0 or "lock" not in r.stderr or time.monotonic() > deadline:
            return r
        time.sleep(2)


def install_check(deb, picture, width, height, dcx=None):
    """The failures, none when skipped. `dcx`: (path, width, height) of a
    DCX file whose name says nothing."""
    if os.geteuid() == 0:
        sudo = []
    elif subprocess.run(["sudo", "-n", "true"], capture_output=True).returncode == 0:
        sudo = ["sudo", "-n"]
    else:
        print("install check skipped: neither root nor sudo without a password")
        return []
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "vistelo"],
                            capture_output=True, text=True).stdout
    if "installed" in status.split():
        print("install check skipped: vistelo is installed on this machine already")
        return []
    failures = []
    before = formats(picture)
    if not before.startswith("False"):
        return [f"gdk-pixbuf lists pcx before the package is installed: {before}"]
    r = dpkg(sudo, "-i", deb)
    try:
        if r.returncode != 0:
            return [f"dpkg -i: exit {r.returncode}: {r.stderr}"]
        installed = formats(picture)
        if installed != f"True ({width}, {height})":
            failures.append(f"after dpkg -i gdk-pixbuf gives {installed!r}")
        if dcx is not None:
            installed = formats(dcx[0])
            if installed != f"True ({dcx[1]}, {dcx[2]})":
                failures.append(f"after dpkg -i gdk-pixbuf gives {installed!r} for a DCX file")
    finally:
        r = dpkg(sudo, "-r", "vistelo")
        if r.returncode != 0:
            failures.append(f"dpkg -r: exit {r.returncode}: {r.stderr}")
    removed = formats(picture)
    if not removed.startswith("False"):
        failures.append(f"after dpkg -r gdk-pixbuf still lists pcx: {removed!r}")
    print("install check: registered by dpkg -i, gone after dpkg -r" if not failures else "")
    return failures
