#!/usr/bin/env python3
"""The layers of the source as the includes and the CMake links show them,
held to the drawing in README.md.

The drawing numbers its rows from the top; each row may use only the rows
below it. This reads the drawing, every `#include "folder/file.h"` of the
sources and every `target_link_libraries` of the folders' CMakeLists.txt,
and tells:

- the folders the includes and links show that the drawing leaves out;
- every arrow back up: an include or a link from a folder to one in its own
  row or above it;
- every circle between folders;
- the climbs of an entry's walk: from the file that defines the entry, each
  file it includes and, for each header, the files of its folder that
  include it (where what it declares is defined), every step from a folder
  to one in its own row or above counted once.

    tools/layer_climbs.py                  # the gdk-pixbuf module's StopLoading
    tools/layer_climbs.py --entry pixbuf_loader/loading.cpp --most 4

The exit code is 1 when the drawing misses a folder, an arrow points back up,
there is a circle, or the walk climbs more than --most times.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Above everything, and no part of the drawing.
OUTSIDE = {"tests", "bench", "fuzz", "examples", "tools", "docs", "po", "share", "cmake"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def drawing_rows(readme):
    """{folder or file path: row} from the drawing of the layers."""
    text = readme.read_text(encoding="utf-8")
    start = text.index("Each row uses only rows below it")
    block = text[text.index("```", start) + 3:]
    block = block[:block.index("```")]
    rows = {}
    row = None
    for line in block.splitlines():
        number = re.match(r"\s*(\d+)\s", line)
        if number:
            row = int(number.group(1))
        if row is None:
            continue
        for name in re.findall(r"\b([a-z_0-9]+/(?:[a-z_0-9]+\.(?:cpp|h))?)", line):
            path = name.rstrip("/")
            if (ROOT / path).exists() and path not in rows:
                rows[path] = row
    return rows


def folder_of(path):
    return path.split("/", 1)[0]


def sources():
    """Every C++ file of the folders, as paths from the root."""
    found = []
    for child in sorted(ROOT.iterdir()):
        # (build*/ are the build folders, as .gitignore has them.)
        if (child.is_dir() and not child.name.startswith((".", "build"))
                and child.name not in OUTSIDE):
            for f in sorted(child.rglob("*")):
                if f.suffix in (".cpp", ".h") and "build" not in f.parts:
                    found.append(f.relative_to(ROOT).as_posix())
    return found


def includes(files):
    """{file: [included files of the folders]}"""
    known = set(files)
    graph = {}
    for f in files:
        text = (ROOT / f).read_text(encoding="utf-8", errors="replace")
        graph[f] = [i for i in INCLUDE.findall(text) if i in known]
    return graph


def cmake_links(rows):
    """[(folder or file, linked folder)] from target_link_libraries. A
    target stands where its folder does, or, where one of its sources has
    a row of its own in the drawing (viewer/main.cpp), where that file does."""
    made = {}  # target -> its folder
    stands = {}  # target -> the folder or file it stands for
    text_of = {}
    for lists in sorted(ROOT.glob("*/CMakeLists.txt")):
        folder = lists.parent.name
        if folder in OUTSIDE:
            continue
        text = lists.read_text(encoding="utf-8")
        text_of[folder] = text
        for kind, target, body in re.findall(
                r"add_(library|executable)\(\s*([A-Za-z0-9_\-${}]+)(\s[^)]*)\)", text):
            made[target] = folder
            stands[target] = folder
            for word in body.split():
                path = f"{folder}/{word}"
                if path in rows:
                    stands[target] = path
        for alias, target in re.findall(
                r"add_library\(\s*(vistelo::[A-Za-z0-9_]+)\s+ALIAS\s+([A-Za-z0-9_]+)", text):
            made[alias] = folder
    links = set()
    for folder, text in text_of.items():
        for body in re.findall(r"target_link_libraries\(([^)]*)\)", text):
            words = body.split()
            source = stands.get(words[0], folder) if words else folder
            for word in words[1:]:
                to = made.get(word)
                if to is None and re.match(r"vistelo_pcx_chunks_\$\{\w+\}", word):
                    to = "pcx"
                if to is not None and (to != folder_of(source) or source != folder_of(source)):
                    links.add((source, to))
    return sorted(links)


def row_of(path, rows):
    return rows.get(path, rows.get(folder_of(path)))


def points_up(source, target, rows):
    """An include or a link from `source` to `target` that does not go down."""
    a, b = row_of(source, rows), row_of(target, rows)
    return (folder_of(source) != folder_of(target) and a is not None and b is not None
            and b <= a)


def circles(edges):
    """Folders on a circle of the folder graph."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
    found = []
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(path[path.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def walk(entry, graph, rows):
    """The entry's walk: [(from, to)] of its steps that climb."""
    users = {}
    for f, included in graph.items():
        for i in included:
            users.setdefault(i, []).append(f)
    seen = {entry}
    todo = [entry]
    climbs = []
    while todo:
        f = todo.pop()
        steps = list(graph.get(f, []))
        if f.endswith(".h"):
            steps += [u for u in users.get(f, []) if folder_of(u) == folder_of(f)]
        for to in steps:
            if points_up(f, to, rows):
                climbs.append((f, to))
            if to not in seen:
                seen.add(to)
                todo.append(to)
    return sorted(set(climbs)), seen


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--entry", default="pixbuf_loader/loading.cpp",
                        help="the file that defines the entry (default: StopLoading's)")
    parser.add_argument("--most", type=int, default=4, help="climbs the walk may make")
    args = parser.parse_args()

    rows = drawing_rows(ROOT / "README.md")
    files = sources()
    graph = includes(files)
    folder_edges = {(folder_of(f), folder_of(i)) for f, inc in graph.items() for i in inc
                    if folder_of(f) != folder_of(i)}
    links = cmake_links(rows)
    failed = False

    shown = ({folder_of(f) for f in files} | {folder_of(a) for a, _ in links} |
             {b for _, b in links})
    missing = sorted(f for f in shown if f not in rows)
    print(f"folders in the includes and links: {len(shown)}; left out of the drawing: "
          f"{', '.join(missing) or 'none'}")
    failed |= bool(missing)

    up = sorted({(f, i, "include") for f, inc in graph.items() for i in inc
                 if points_up(f, i, rows)} |
                {(a, b, "link") for a, b in links if points_up(a, b, rows)})
    print(f"arrows back up: {len(up)}")
    for a, b, kind in up:
        print(f"  {kind}: {a} (row {row_of(a, rows)}) -> {b} (row {row_of(b, rows)})")
    failed |= bool(up)

    rings = circles(folder_edges | {(a, b) for a, b in links if a == folder_of(a)})
    print(f"circles between folders: {len(rings)}")
    for ring in rings:
        print("  " + " -> ".join(ring))
    failed |= bool(rings)

    climbs, seen = walk(args.entry, graph, rows)
    reached = sorted({folder_of(f) for f in seen})
    print(f"walk from {args.entry}: {len(seen)} files in {', '.join(reached)}; "
          f"climbs back up: {len(climbs)} (at most {args.most})")
    for a, b in climbs:
        print(f"  {a} -> {b}")
    failed |= len(climbs) > args.most
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
