#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Holds every file of src/ to the layers of src/layers.txt.

A file may include the headers of its own folder and of the folders its folder's line names;
anything else (a header of a higher layer, of a folder beside its own, or of a folder the table
does not know) is reported with the file, the line and the rule it breaks. The table itself must
point down only: a line may name only folders on the lines above it, and what it names must
include what those name, so that a header's own includes stay allowed wherever it is included.
docs/architecture.md must show the same lines, so that the map and the check cannot drift apart.

Usage: scripts/check-includes.py [--root DIR]   (DIR: a tree laid out as the checkout; default:
the checkout this script is in). Exits 0 when everything holds, 1 with one line per problem.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(path):
    """The table's lines without comments, and the folders each may use, in order."""
    rows = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            folder, *uses = line.split()
            rows.append((line, folder, uses))
    return rows


def table_problems(rows):
    problems = []
    allowed = {}
    for _, folder, uses in rows:
        if folder in allowed:
            problems.append(f"src/layers.txt: {folder} has two lines")
        for used in uses:
            if used not in allowed:
                problems.append(
                    f"src/layers.txt: {folder} uses {used}, which is not on a line above it")
            else:
                missing = sorted(set(allowed[used]) - set(uses))
                if missing:
                    problems.append(f"src/layers.txt: {folder} uses {used} but not what {used} "
                                    f"uses: {' '.join(missing)}")
        allowed[folder] = uses
    return problems


def folder_of(rel_path):
    parent = os.path.dirname(rel_path)
    return "." if parent == "" else parent.split("/")[0]


def include_problems(root, rows):
    allowed = {folder: set(uses) | {folder} for _, folder, uses in rows}
    src = os.path.join(root, "src")
    problems = []
    for directory, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".h.in")):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, src)
            own = folder_of(rel)
            if own not in allowed:
                problems.append(f"src/{rel}: its folder {own} has no line in src/layers.txt")
                continue
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, header = match.group(1) == '"', match.group(2)
                    if "/" in header:
                        target = header.split("/")[0]
                        # A system header in angle brackets names no folder of src/.
                        if not quoted and target not in allowed:
                            continue
                    elif quoted and os.path.exists(os.path.join(directory, header)):
                        target = own
                    elif quoted:
                        problems.append(f"src/{rel}:{number}: {header} is no header of src/")
                        continue
                    else:
                        continue
                    if target not in allowed[own]:
                        problems.append(
                            f"src/{rel}:{number}: includes {header}, but {own} may use only "
                            f"{' '.join(sorted(allowed[own] - {own})) or 'its own headers'}")
    return problems


def doc_problems(root, rows):
    doc = os.path.join(root, "docs", "architecture.md")
    want = [line for line, _, _ in rows]
    try:
        with open(doc, encoding="utf-8") as text:
            lines = text.read().split("\n")
    except OSError as error:
        return [f"docs/architecture.md: {error.strerror}"]
    for start in range(len(lines) - len(want) + 1):
        if lines[start:start + len(want)] == want:
            return []
    return ["docs/architecture.md: does not show the lines of src/layers.txt as they are"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(
        __file__))))
    args = parser.parse_args()
    rows = read_table(os.path.join(args.root, "src", "layers.txt"))
    problems = table_problems(rows) + include_problems(args.root, rows) + doc_problems(
        args.root, rows)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"includes: every file of src/ keeps to the {len(rows)} layers of src/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
