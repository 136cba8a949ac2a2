#!/usr/bin/python3
"""Builds the Debian package as `make deb` does and checks it: the files it
holds, that its dependencies are exactly the packages of the libraries its
programs load (SDL2 and libpng among them), that lintian finds no error or warning,
that the thumbnailer unpacked from it, run through the Exec line of its
own thumbnailer entry, makes the thumbnails the built one makes, and that
its MIME definition makes the desktop's database (built here from the
system's and it) call DCX files image/x-dcx by name and by content.

Usage: check_deb.py SOURCE_DIR WORK_DIR BUILT_THUMBNAILER

Exits 0 when all is well, 1 with the failures listed.
"""

import gzip
import os
import re
import shlex
import struct
import subprocess
import sys
from pathlib import Path

from PIL import Image

from install_check import install_check

EXPECTED_FILES = {
    "usr/bin/vistelo",
    "usr/bin/vistelo-thumbnailer",
    "usr/share/applications/vistelo.desktop",
    "usr/share/thumbnailers/vistelo.thumbnailer",
    "usr/share/mime/packages/vistelo.xml",
    "usr/share/man/man1/vistelo.1.gz",
    "usr/share/man/man1/vistelo-thumbnailer.1.gz",
    "usr/share/man/pt/man1/vistelo.1.gz",
    "usr/share/man/pt/man1/vistelo-thumbnailer.1.gz",
    "usr/share/locale/en/LC_MESSAGES/vistelo.mo",
    "usr/share/doc/vistelo/copyright",
    "usr/share/doc/vistelo/changelog.gz",
} | {f"usr/share/icons/hicolor/{s}x{s}/apps/vistelo.png" for s in (16, 32, 48, 64, 128, 256)}
# The gdk-pixbuf module, in the multiarch loaders folder Debian's trigger watches.
TRIPLET = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
                         capture_output=True, text=True).stdout.strip()
PIXBUF_MODULE = f"usr/lib/{TRIPLET}/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-vistelo-pcx.so"
EXPECTED_FILES.add(PIXBUF_MODULE)

PICTURES = ["examples/sample.pcx", "tests/data/convert/image-rs-cga_tst1.pcx",
            "tests/data/convert/image-rs-24bit.pcx", "tests/data/im-1x1.pcx"]
MIME_TYPES = "image/vnd.zbrush.pcx;image/x-pcx;image/x-dcx;"


def dcx(page):
    """A DCX file of one page."""
    return struct.pack("<III", 987654321, 12, 0) + page


def check_mime(root, work, source, failures):
    """The package's MIME definition in a database of the system's and it:
    a .dcx name, and a DCX file's number under any name, are image/x-dcx; a
    PCX file is not."""
    data = work / "mime-data"
    run("rm", "-rf", str(data))
    (data / "mime/packages").mkdir(parents=True)
    for xml in [Path("/usr/share/mime/packages/freedesktop.org.xml"),
                root / "usr/share/mime/packages/vistelo.xml"]:
        (data / "mime/packages" / xml.name).write_bytes(xml.read_bytes())
    run("update-mime-database", str(data / "mime"))
    (work / "mime-files").mkdir(exist_ok=True)
    pcx = (source / "examples/sample.pcx").read_bytes()
    files = {"fax.dcx": (dcx(pcx), "image/x-dcx"), "FAX.DCX": (bytes(range(256)), "image/x-dcx"),
             "fax.bin": (dcx(pcx), "image/x-dcx"), "sample.pcx": (pcx, "image/vnd.zbrush.pcx")}
    for name, (content, _) in files.items():
        (work / "mime-files" / name).write_bytes(content)
    script = ("import sys, gi\n"
              "gi.require_version('Gio', '2.0')\n"
              "from gi.repository import Gio\n"
              "for path in sys.argv[1:]:\n"
              "    print(Gio.File.new_for_path(path).query_info('standard::content-type', 0, None)"
              ".get_content_type())\n")
    env = dict(os.environ, XDG_DATA_DIRS=str(data), XDG_DATA_HOME=str(work / "mime-home"))
    paths = [str(work / "mime-files" / name) for name in files]
    found = run(sys.executable, "-c", script, *paths, env=env).split()
    for (name, (_, want)), got in zip(files.items(), found):
        if got != want:
            failures.append(f"MIME: {name} is {got}, not {want}")


def run(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw).stdout


def field(deb, name):
    return run("dpkg-deb", "-f", deb, name).strip()


def owner(path):
    """The package that installed a file, under any of its names (the
    /lib and /usr/lib of a merged /usr, the link or its target)."""
    real = os.path.realpath(path)
    for name in (path, real, real.replace("/usr/lib/", "/lib/", 1),
                 path.replace("/lib/", "/usr/lib/", 1)):
        found = subprocess.run(["dpkg", "-S", name], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise RuntimeError(f"no package holds {path}")


def library_packages(binaries):
    """The packages that hold the libraries the binaries load."""
    cache = {}
    for line in run("ldconfig", "-p").splitlines():
        m = re.match(r"\s*(\S+) \((.*?)\) => (\S+)", line)
        # This machine's own kind first (the 64-bit one beside a 32-bit).
        if m and (m.group(1) not in cache or "x86-64" in m.group(2)):
            cache[m.group(1)] = m.group(3)
    packages = set()
    for binary in binaries:
        for lib in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]",
                              run("readelf", "-d", binary)):
            packages.add(owner(cache[lib]))
    return packages


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, work, built = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    failures = []
    work.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, JOBS=os.environ.get("JOBS", "8"))
    out = run(str(source / "tools" / "make-deb.sh"), str(work / "build"), str(work / "out"),
              cwd=source, env=env)
    debs = [w for w in out.split() if w.endswith(".deb")]
    version = re.search(r"project\(vistelo VERSION ([0-9.]+)",
                        (source / "CMakeLists.txt").read_text()).group(1)
    arch = run("dpkg", "--print-architecture").strip()
    want_name = f"vistelo_{version}_{arch}.deb"
    if [Path(d).name for d in debs] != [want_name]:
        print("FAIL: made", debs, "not", want_name)
        return 1
    deb = debs[0]

    # The files, no more and no fewer.
    listed = set()
    for line in run("dpkg-deb", "-c", deb).splitlines():
        mode, path = line.split()[0], line.split()[-1]
        if not mode.startswith("d"):
            listed.add(path.removeprefix("./"))
    if listed != EXPECTED_FILES:
        failures.append(f"files: extra {sorted(listed - EXPECTED_FILES)}, "
                        f"missing {sorted(EXPECTED_FILES - listed)}")

    root = work / "root"
    run("rm", "-rf", str(root))
    run("dpkg-deb", "-x", deb, str(root))
    if field(deb, "Version") != version or field(deb, "Package") != "vistelo":
        failures.append("package name or version is wrong")
    changelog = gzip.decompress((root / "usr/share/doc/vistelo/changelog.gz").read_bytes())
    if not changelog.decode().startswith(f"vistelo ({version})"):
        failures.append("the changelog's latest entry is not this version")

    # Dependencies: from the binaries, and nothing they do not load.
    depends = {d.split()[0] for d in field(deb, "Depends").split(", ")}
    needed = library_packages([root / "usr/bin/vistelo", root / "usr/bin/vistelo-thumbnailer",
                               root / PIXBUF_MODULE])
    for must in ("libsdl2-2.0-0", "libpng16-16", "libgdk-pixbuf-2.0-0"):
        if must not in depends:
            failures.append(f"Depends lacks {must}: {sorted(depends)}")
    if depends != needed:
        failures.append(f"Depends {sorted(depends)}, the programs load {sorted(needed)}")

    # lintian: no errors. Its remarks are shown.
    lint = subprocess.run(["lintian", "--info", "--display-info", deb],
                          capture_output=True, text=True)
    print(lint.stdout, end="")
    if lint.returncode != 0 or re.search(r"^[EW]:", lint.stdout, re.M):
        failures.append(f"lintian: exit {lint.returncode}\n{lint.stdout}{lint.stderr}")

    # The unpacked thumbnailer through its own entry.
    entry = (root / "usr/share/thumbnailers/vistelo.thumbnailer").read_text()
    keys = dict(line.split("=", 1) for line in entry.splitlines() if "=" in line)
    if keys.get("MimeType") != MIME_TYPES:
        failures.append(f"MimeType is {keys.get('MimeType')}")
    desktop = (root / "usr/share/applications/vistelo.desktop").read_text()
    if f"\nMimeType={MIME_TYPES}\n" not in desktop:
        failures.append("the desktop entry does not list the PCX and DCX types")
    # Both languages: the entry's Portuguese texts, the English catalogue.
    for key in ("GenericName[pt]=", "Comment[pt]="):
        if "\n" + key not in desktop:
            failures.append(f"the desktop entry has no {key}")
    catalogue = (root / "usr/share/locale/en/LC_MESSAGES/vistelo.mo").read_bytes()
    if b"Error reading the file." not in catalogue:
        failures.append("the English catalogue lacks the read error")
    check_mime(root, work, source, failures)
    bindir = root / "usr/bin"
    if not (bindir / keys.get("TryExec", "?")).is_file():
        failures.append(f"TryExec {keys.get('TryExec')} is not in the package")
    pngs = work / "thumbnails dir"
    pngs.mkdir(exist_ok=True)
    for picture in PICTURES:
        path = (source / picture).resolve()
        uri = "file://" + "".join(c if c.isalnum() or c in "/._-" else "%%%02X" % ord(c)
                                  for c in str(path))
        target = pngs / (path.stem + ".png")
        argv = []
        for word in shlex.split(keys["Exec"]):
            argv.append({"%s": "128", "%u": uri, "%o": str(target)}.get(word, word))
        argv[0] = str(bindir / argv[0])
        result = subprocess.run(argv, capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"{picture}: {argv} exit {result.returncode}: {result.stderr}")
            continue
        reference = pngs / (path.stem + "-built.png")
        subprocess.run([built, "-s", "128", str(path), str(reference)], check=True)
        with Image.open(target) as a, Image.open(reference) as b:
            if max(a.size) > 128 or a.size != b.size or a.tobytes() != b.tobytes():
                failures.append(f"{picture}: the packaged thumbnail {a.size} differs from the "
                                f"built one's {b.size}")
    page = source / "tests/data/convert/image-rs-24bit.pcx"
    fax = work / "fax-without-extension"
    fax.write_bytes(dcx(page.read_bytes()))
    failures += install_check(deb, str(page), 435, 353, (str(fax), 435, 353))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
