#!/usr/bin/env python3
"""Checks the include rules of the layers over the sources (src/).

A file may include headers of its own folder and of the folders its folder
sits on (USES below, followed through); an include of any other folder of
src/ is reported with the file, the line and the folder it may not reach. A
circle of includes through files of different folders is reported too (a
file and its header count as one). Includes that name no file of src/
(generated files, system headers in quotes) are left alone.

Usage: check_layers.py [SRC_DIR]   (default: src/ beside tests/)
Exit status 0 when every rule holds, 1 otherwise.
"""
import os
import re
import sys

# The folders each folder sits on directly; the layers in src/CMakeLists.txt.
# "" is src/ itself (the program's main).
USES = {
    "core": [],
    "core/qt": ["core"],
    "core/net": ["core"],
    "core/ui": ["core"],
    "data": ["core"],
    "data/export": ["data"],
    "devices": ["core/qt", "core/net", "data"],
    "online": ["core/qt", "core/net", "data", "data/export"],
    "online/dan": ["online"],
    "views": ["data", "data/export"],
    "views/print": ["views"],
    "devices/ui": ["devices", "core/ui"],
    "online/ui": ["online", "online/dan", "core/ui"],
    "views/ui": ["views", "views/print", "core/qt", "core/ui"],
    "app": ["devices", "online", "views"],
    "app/ui": ["app", "devices/ui", "online/ui", "views/ui"],
    "": ["app", "app/ui"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc")


def reachable(folder):
    """Folders a file of folder may include (its own among them)."""
    seen = {folder}
    todo = list(USES.get(folder, []))
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(USES.get(f, []))
    return seen


def scan(src):
    """(file, line number, included path) for every quoted include of a file of src."""
    found = []
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_EXT):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        found.append((rel, n, m.group(1)))
    return found


def folder_of(rel):
    return os.path.dirname(rel)


def module_of(rel):
    return os.path.splitext(rel)[0]


def cycles(edges):
    """Strongly connected components with more than one node (Tarjan)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so deep include chains need no deep recursion.
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def check(src):
    """Returns (errors, notes): lines naming each broken rule, and circles
    inside one folder (allowed, only reported)."""
    errors, notes = [], []
    edges = {}
    for rel, line, inc in scan(src):
        target = os.path.join(src, inc)
        if not os.path.isfile(target):
            continue
        here, there = folder_of(rel), folder_of(inc)
        if here not in USES:
            errors.append(f"src/{rel}: folder '{here}' has no place in the layers "
                          f"(add it to USES in check_layers.py and to src/CMakeLists.txt)")
            continue
        if there not in reachable(here):
            errors.append(f'src/{rel}:{line}: includes "{inc}": {here or "src"}/ may not '
                          f"include {there}/ (a layer above or beside it)")
        a, b = module_of(rel), module_of(inc)
        if a != b:
            edges.setdefault(a, set()).add(b)
    for comp in cycles(edges):
        folders = sorted({folder_of(m) for m in comp})
        text = " <-> ".join(comp)
        if len(folders) > 1:
            errors.append(f"include circle across folders {', '.join(folders)}: {text}")
        else:
            notes.append(f"include circle inside {folders[0]}/: {text}")
    return errors, notes


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "src")
    if not os.path.isdir(src):
        print(f"check_layers: no folder {src}", file=sys.stderr)
        return 2
    errors, notes = check(src)
    for n in notes:
        print("note: " + n)
    for e in errors:
        print("error: " + e)
    if errors:
        print(f"check_layers: {len(errors)} broken layer rule(s)")
        return 1
    print("check_layers: every include keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
