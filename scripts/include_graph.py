#!/usr/bin/env python3
"""The include graph of the program's sources, by folder and by file.

    include_graph.py [--dot]

Reads every #include "folder/file.h" of the source folders and checks the layers: support/ and
splash/ include nothing above them, engine/ nothing but support/, gui/ nothing but engine/ and
support/; engine/ and support/ use no Qt Widgets or Gui header; neither the folders nor the files
include each other in a circle. Prints the folder graph (as DOT with --dot) and each fault, and
exits with 1 when there is one.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FOLDERS = ["support", "splash", "engine", "gui", "cli", "app", "publish"]
# What each folder may include besides itself.
ALLOWED = {
    "support": set(),
    "splash": set(),
    "engine": {"support"},
    "gui": {"engine", "support"},
    "cli": {"app", "engine", "support"},
    "app": {"gui", "engine", "support", "splash"},
    "publish": {"app", "engine", "support"},
}
# Headers of Qt's window system: only the window may use them.
WINDOW_HEADERS = re.compile(r"#include <(Qt(Widgets|Gui)/|Q(Widget|Application|Gui|Window|"
                            r"Label|PushButton|CheckBox|Dialog|MessageBox|Painter|Pixmap|Image|"
                            r"Font|Palette|Accessible|KeyEvent|MouseEvent|ScrollArea|Frame|"
                            r"ProgressBar|Layout|HBoxLayout|VBoxLayout|GridLayout|Screen|Icon|"
                            r"Style|Timer)\b)")
INCLUDE = re.compile(r'#include "([a-z]+)/([^"]+)"')


def sources():
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                yield path.relative_to(ROOT).as_posix()


def main():
    dot = "--dot" in sys.argv[1:]
    files = {}
    faults = []
    for name in sources():
        text = (ROOT / name).read_text(encoding="utf-8", errors="replace")
        files[name] = [f"{f}/{p}" for f, p in INCLUDE.findall(text)]
        folder = name.split("/")[0]
        if folder in ("engine", "support"):
            for line in text.splitlines():
                if WINDOW_HEADERS.match(line.strip()):
                    faults.append(f"{name} uses the window system: {line.strip()}")

    edges = {}
    for name, included in files.items():
        folder = name.split("/")[0]
        for target in included:
            other = target.split("/")[0]
            if other == folder or other not in FOLDERS:
                continue
            edges.setdefault(folder, set()).add(other)
            if other not in ALLOWED[folder]:
                faults.append(f"{name} includes {target}: {folder}/ may not include {other}/")

    faults += [f"the folders include each other in a circle: {' -> '.join(c)}"
               for c in circles({f: sorted(t) for f, t in edges.items()})]
    faults += [f"the files include each other in a circle: {' -> '.join(c)}"
               for c in circles({f: [t for t in i if t in files] for f, i in files.items()})]

    if dot:
        print("digraph includes {")
        for folder in sorted(edges):
            for other in sorted(edges[folder]):
                print(f'  "{folder}" -> "{other}";')
        print("}")
    else:
        for folder in sorted(edges):
            print(f"{folder}/ -> " + ", ".join(f"{o}/" for o in sorted(edges[folder])))
    for fault in faults:
        print(f"FAULT: {fault}", file=sys.stderr)
    return 1 if faults else 0


def circles(graph):
    """Every circle found by a depth-first walk, once each, as the nodes along it."""
    found = []
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in graph.get(node, []):
            if state.get(target) == "open":
                found.append(stack[stack.index(target):] + [target])
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = "done"

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


if __name__ == "__main__":
    sys.exit(main())
