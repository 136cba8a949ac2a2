#!/usr/bin/python3
"""The gdk-pixbuf module through python3-gi's GdkPixbuf, on every test picture.

Usage: pixbuf_test.py LOADERS_CACHE THUMBNAILER DATA_DIR

With LOADERS_CACHE (the system's loaders and the built module) as
GDK_PIXBUF_MODULE_FILE, for every PCX file under DATA_DIR (tests/data and
tests/data/convert, the public samples among them):

  - GdkPixbuf.Pixbuf.new_from_file gives an RGB pixbuf without alpha of
    exactly the reference's colours (Pillow's decoding, or the NAME.ref of
    tools/make_convert_data.py where Pillow cannot read the kind: the
    references of tests/thumbnailer/thumbnail_test.py), and exactly the
    colours of `vistelo-thumbnailer -s 0`;
  - a GdkPixbufLoader fed 1, 7 and 4096 bytes at a time gives the same;
  - a loader asked for a smaller size gives that size, each pixel within 1
    of the exact area mean of the reference.

The malformed samples give a picture or a gdk-pixbuf error, the same both
ways. Pictures written here with their data stored without runs, or their
256 colours at the end without the marker, give the pixels Pillow decodes
from the same pictures stored the usual way. Then: a header that claims more memory than the process may have gives
GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, and gdk-pixbuf-thumbnailer makes
thumbnails through the module.

Exits 0 when all is well, 1 with the failures listed.
"""

import os
import resource
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "thumbnailer"))
import thumbnail_test as tt  # noqa: E402  the thumbnailer test's references

SIZES = [1, 7, 32, 100, 256]


def gdk():
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
    return GdkPixbuf, GLib


def rgb_of(pixbuf):
    """The pixbuf's pixels as h x w x 3, without the rows' padding."""
    w, h, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    assert pixbuf.get_n_channels() == 3 and not pixbuf.get_has_alpha(), "not RGB without alpha"
    data = pixbuf.get_pixels()
    rows = [np.frombuffer(data, np.uint8, 3 * w, y * stride) for y in range(h)]
    return np.stack(rows).reshape(h, w, 3)


def pushed(data, piece, size=None):
    """A GdkPixbufLoader fed `piece` bytes at a time, asked for `size`."""
    GdkPixbuf, _ = gdk()
    loader = GdkPixbuf.PixbufLoader.new_with_type("pcx")
    if size is not None:
        loader.connect("size-prepared", lambda l, w, h: l.set_size(*size))
    view = memoryview(data)
    for at in range(0, len(data), piece):
        loader.write(view[at:at + piece].tobytes())
    loader.close()
    return loader.get_pixbuf()


def matches(ref, rgb):
    if ref.rgb_hash is not None:
        return rgb.shape[1::-1] == ref.size and tt.fnv1a64(rgb.tobytes()) == ref.rgb_hash
    return rgb.shape == ref.rgb.shape and np.array_equal(rgb, ref.rgb)


def check_picture(path, name, ref, thumbnailer, tmp, failures):
    GdkPixbuf, _ = gdk()
    whole = rgb_of(GdkPixbuf.Pixbuf.new_from_file(str(path)))
    if not matches(ref, whole):
        failures.append(f"{name}: new_from_file differs from the reference")
    png = Path(tmp) / "full.png"
    subprocess.run([thumbnailer, "-s", "0", str(path), str(png)], check=True)
    with Image.open(png) as im:
        if not np.array_equal(np.asarray(im.convert("RGB")), whole):
            failures.append(f"{name}: new_from_file differs from vistelo-thumbnailer -s 0")
    data = path.read_bytes()
    for piece in (1, 7, 4096):
        if not np.array_equal(rgb_of(pushed(data, piece)), whole):
            failures.append(f"{name}: a loader fed {piece} bytes at a time differs")
    h, w = whole.shape[:2]
    wanted = {tt.fit(w, h, s) for s in SIZES} | {(max(1, w // 3), max(1, h - 1))}
    for size in sorted(wanted):
        if size == (w, h):
            continue
        ours = rgb_of(pushed(data, 4096, size))
        if ours.shape[1::-1] != size:
            failures.append(f"{name} at {size}: got {ours.shape[1::-1]}")
            continue
        worst = np.abs(ours - tt.exact_area_mean(whole, *size)).max()
        if worst > 1.0:
            failures.append(f"{name} at {size}: off the exact area mean by {worst:.2f}")


def check_memory_claim(failures):
    """A 24-bit header of 32000 x 20000 (1.9 GB of pixbuf) in a process
    that may have 1 GiB: the memory error, no abort, told in the program's
    language."""
    header = bytearray(128)
    header[0:4] = b"\x0a\x05\x01\x08"
    struct.pack_into("<4h", header, 4, 0, 0, 31999, 19999)
    header[65] = 3
    struct.pack_into("<hh", header, 66, 32000, 1)
    code = ("import locale, sys; sys.path.insert(0, %r); import pixbuf_test as p; "
            "locale.setlocale(locale.LC_ALL, ''); GdkPixbuf, GLib = p.gdk()\n"
            "try:\n    p.pushed(bytes.fromhex(%r) + bytes(4000), 4096)\n"
            "except GLib.Error as e:\n"
            "    print(e.domain, e.code == GdkPixbuf.PixbufError.INSUFFICIENT_MEMORY)\n"
            "    print(e.message)\n"
            % (str(Path(__file__).parent), bytes(header).hex()))
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))  # noqa: E731
    env = dict(os.environ)
    if "asan" in env.get("LD_PRELOAD", ""):
        # AddressSanitizer maps its shadow memory beyond any such limit;
        # its allocator is given the same limit instead.
        limit = None
        env["ASAN_OPTIONS"] = "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=1024"
    # The English locale is the one the tests make (LOCPATH).
    for language, text in (("C", "Erro na leitura do arquivo."),
                           ("en_US.UTF-8", "Error reading the file.")):
        env["LC_ALL"] = language
        result = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True,
                                preexec_fn=limit, env=env)
        lines = result.stdout.strip().split("\n")
        if (result.returncode != 0 or lines[0] != "gdk-pixbuf-error-quark True"
                or len(lines) != 2 or not lines[1].endswith(text)):
            failures.append(f"memory claim in {language}: exit {result.returncode}, "
                            f"{result.stdout.strip()!r} {result.stderr.strip()[-500:]}")


def check_malformed(data, failures):
    """The malformed samples (no reference to compare with): a picture or a
    gdk-pixbuf error, the same from a file and from pieces."""
    GdkPixbuf, GLib = gdk()
    for path in sorted(data.glob("*.pcx")):
        if path.name not in tt.NOT_COMPARED:
            continue
        outcomes = []
        for load in (lambda: GdkPixbuf.Pixbuf.new_from_file(str(path)),
                     lambda: pushed(path.read_bytes(), 7)):
            try:
                outcomes.append(rgb_of(load()).tobytes())
            except GLib.Error as e:
                if e.domain != "gdk-pixbuf-error-quark":
                    failures.append(f"{path.name}: an error of {e.domain}: {e.message}")
                outcomes.append(e.code)
        if outcomes[0] != outcomes[1]:
            failures.append(f"{path.name}: a file and pieces give different outcomes")


def runs(line):
    """One line in runs of up to 63, as a PCX writer stores it."""
    out, i = bytearray(), 0
    while i < len(line):
        n = 1
        while i + n < len(line) and line[i + n] == line[i] and n < 63:
            n += 1
        if n > 1 or line[i] >= 0xC0:
            out.append(0xC0 | n)
        out.append(line[i])
        i += n
    return bytes(out)


def written(width, height, bits, planes, data, encoding, tail=b""):
    """A PCX file of `data` (whole stored lines), stored as it is
    (encoding 0) or in runs line by line, then `tail`."""
    line = len(data) // height
    header = bytearray(128)
    header[0:4] = bytes([10, 5, encoding, bits])
    struct.pack_into("<4h", header, 4, 0, 0, width - 1, height - 1)
    header[16:64] = bytes((i * 83 + 17) & 0xFF for i in range(48))
    header[65] = planes
    struct.pack_into("<hh", header, 66, line // planes, 1)
    body = data if encoding == 0 else b"".join(
        runs(data[y * line:(y + 1) * line]) for y in range(height))
    return bytes(header) + body + tail


def check_plain_and_unmarked(tmp, failures):
    """Data stored without runs, and 768 colours at the end without their
    marker: the pixels of the same picture stored the usual way (Pillow's
    decoding of it), from a file and in pieces of 1 byte and 4 KiB."""
    GdkPixbuf, _ = gdk()
    colours = bytes((255 - i, i // 3, i ^ 0x5A)[k] for i in range(256) for k in range(3))
    stored = bytes(0xE7 if i // 7 % 3 == 0 else (i * 53 + 11) & 0xFF for i in range(62 * 3 * 23))
    kinds = [("8 bits", 8, 1, 62), ("24 bits", 8, 3, 62), ("4 planes of 1 bit", 1, 4, 8),
             ("1 bit", 1, 1, 8)]
    cases = []
    for name, bits, planes, line in kinds:
        data = stored[:line * planes * 23]
        tail = b"\x0c" + colours if planes == 1 and bits == 8 else b""
        usual = written(61, 23, bits, planes, data, 1, tail)
        cases.append((name + ", uncompressed", written(61, 23, bits, planes, data, 0, tail), usual))
        if tail:
            cases.append(("palette without its marker", written(61, 23, 8, 1, data, 1, colours),
                          usual))
            cases.append(("uncompressed, palette without its marker",
                          written(61, 23, 8, 1, data, 0, colours), usual))
    for name, file, usual in cases:
        path = Path(tmp) / "as-written.pcx"
        path.write_bytes(usual)
        with Image.open(path) as im:
            want = np.asarray(im.convert("RGB"))
        path.write_bytes(file)
        got = {"from a file": rgb_of(GdkPixbuf.Pixbuf.new_from_file(str(path)))}
        for piece in (1, 4096):
            got[f"fed {piece} bytes at a time"] = rgb_of(pushed(file, piece))
        for way, rgb in got.items():
            if not np.array_equal(rgb, want):
                failures.append(f"{name}, {way}: not the picture stored the usual way")
        path.unlink()


def check_gdk_pixbuf_thumbnailer(data, tmp, failures):
    for name in ("blocks.pcx", "convert/image-rs-24bit.pcx", "convert/image-rs-cga_tst1.pcx"):
        path = data / name
        out = Path(tmp) / "thumb.png"
        result = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "64", str(path), str(out)],
                                capture_output=True, text=True)
        if result.returncode != 0 or not out.exists():
            failures.append(f"gdk-pixbuf-thumbnailer {name}: exit {result.returncode} "
                            f"{result.stderr.strip()}")
            continue
        GdkPixbuf, _ = gdk()
        whole = rgb_of(GdkPixbuf.Pixbuf.new_from_file(str(path)))
        with Image.open(out) as im:
            thumb = np.asarray(im.convert("RGB")).astype(np.float64)
        want = tt.fit(whole.shape[1], whole.shape[0], 64)
        if thumb.shape[1::-1] != want:
            failures.append(f"gdk-pixbuf-thumbnailer {name}: {thumb.shape[1::-1]}, want {want}")
        elif np.abs(thumb - tt.exact_area_mean(whole, *want)).max() > 1.0:
            failures.append(f"gdk-pixbuf-thumbnailer {name}: off the exact area mean")
        out.unlink()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    os.environ["GDK_PIXBUF_MODULE_FILE"] = sys.argv[1]
    thumbnailer, data = sys.argv[2], Path(sys.argv[3])
    GdkPixbuf, _ = gdk()
    if "pcx" not in [f.get_name() for f in GdkPixbuf.Pixbuf.get_formats()]:
        print("FAIL: gdk-pixbuf does not list pcx with", sys.argv[1])
        return 1
    failures = []
    files = sorted(p for p in list(data.glob("*.pcx")) + list((data / "convert").glob("*.pcx"))
                   if p.name not in tt.NOT_COMPARED)
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            name = path.relative_to(data).as_posix()
            try:
                if path.parent.name == "convert" and path.name not in tt.PILLOW_READS:
                    ref = tt.ref_file_reference(path)
                else:
                    ref = tt.pillow_reference(path)
                check_picture(path, name, ref, thumbnailer, tmp, failures)
            except Exception as e:  # noqa: BLE001  one file's failure does not stop the rest
                failures.append(f"{name}: {type(e).__name__}: {e}")
        check_malformed(data, failures)
        check_plain_and_unmarked(tmp, failures)
        check_memory_claim(failures)
        check_gdk_pixbuf_thumbnailer(data, tmp, failures)
    print(f"{len(files)} pictures")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
