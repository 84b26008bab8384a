#!/usr/bin/env python3
"""Fails on any #include that points up or sideways in the module layers.

Each module folder is a layer; a file may include its own module and the
modules listed for it below, nothing else of the program. Only the Qt front
end (panels/qt/), the program's main() and the desktop program's parts that
main() alone uses (app/qt/) may include Qt; the other modules compile
without Qt at all. Every include of the program's own files names them from
the source root ("link/port.h"): one relative to the including file
("../link/port.h", "port.h" beside it) would hide which layer it reaches.

Usage: check_includes.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

# module -> the modules its files may include (besides its own)
ALLOWED = {
    "core": set(),
    "panels": {"core"},
    "panels/qt": {"core", "panels"},
    "link": {"core"},
    "engine": {"core", "panels", "link"},
    "logging": {"core", "panels", "link", "engine"},
    "accessories": {"core", "panels", "link", "engine"},
    "ports": {"core", "panels", "link", "engine", "logging", "accessories"},
    "automation": {"core", "panels", "link", "engine", "logging", "accessories"},
    "app": {"core", "panels", "link", "engine", "logging", "accessories", "ports", "automation"},
    "app/qt": {"core", "panels", "link", "engine", "logging", "accessories", "ports", "automation",
               "app"},
}
# Folders whose files may include Qt.
QT_FOLDERS = {"panels/qt", "app/qt"}
# Files above every layer that pick the front end.
FRONT_END_CHOOSERS = {"app/main.cpp"}
# Top-level folders an include may name; anything else is the standard library,
# a system header or a generated file.
PROJECT_FOLDERS = set(m.split("/")[0] for m in ALLOWED) | {"tests", "tools", "bench"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(path: str):
    best = None
    for m in ALLOWED:
        if path == m or path.startswith(m + "/"):
            if best is None or len(m) > len(best):
                best = m
    return best


def is_relative(including: Path, target: str) -> bool:
    parts = target.split("/")
    if "." in parts or ".." in parts:
        return True
    # "port.h" or "qt/view.h" found beside the including file, not from the root.
    return parts[0] not in PROJECT_FOLDERS and (including.parent / target).exists()


def check(root: Path):
    faults = []
    for f in sorted(root.rglob("*")):
        if f.suffix not in (".h", ".cpp") or not f.is_file():
            continue
        rel = f.relative_to(root).as_posix()
        if rel.startswith("build"):
            continue
        here = module_of(rel)
        if here is None:
            continue  # tools, tests, bench: above every layer
        for number, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, target = m.groups()
            if bracket == "<":
                if target.startswith("Q") and here not in QT_FOLDERS and rel not in FRONT_END_CHOOSERS:
                    faults.append(f"{rel}:{number}: Qt header <{target}> outside the Qt front end")
                continue
            if is_relative(f, target):
                faults.append(f"{rel}:{number}: relative include \"{target}\"; name it from the source root")
                continue
            if target.split("/")[0] not in PROJECT_FOLDERS or "/" not in target:
                continue
            there = module_of(target)
            if there is None:
                faults.append(f"{rel}:{number}: includes \"{target}\" from outside the layers")
            elif there != here and there not in ALLOWED[here]:
                if there in QT_FOLDERS and rel in FRONT_END_CHOOSERS:
                    continue
                faults.append(f"{rel}:{number}: {here} may not include \"{target}\" ({there})")
    return faults


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
