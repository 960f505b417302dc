#!/usr/bin/env python3
"""The layers of src/ hold: each folder includes only the folders below it.
Prints each include that breaks them; exit status 1 then."""

import argparse
import pathlib
import re
import sys

# Each folder and the folders it may include (the public API, zolt/, is open
# to all). The order is docs/architecture.md's.
ALLOWED = {
    "platform": set(),
    "term": {"platform"},
    "bench": {"platform"},
    "config": {"platform"},
    "core": {"config", "bench", "platform"},
    "console": {"core", "config", "bench", "term", "platform"},
    "driver": {"console", "core", "config", "bench", "term", "platform"},
    "main": set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", required=True, type=pathlib.Path)
    src = parser.parse_args().src

    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp"):
            continue
        rel = path.relative_to(src)
        folder = rel.parts[0]
        if folder not in ALLOWED:
            problems.append(f"{rel}: a folder the layers do not know")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = pathlib.PurePosixPath(included)
            top = target.parts[0]
            if top == "zolt":
                continue
            if top != folder and top not in ALLOWED[folder]:
                problems.append(f"{rel}: includes {included}, a layer above "
                                f"or beside {folder}")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
