#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The printable code points from U+0080 up, as src/text/quote.cpp's kPrintableRanges holds them: the
letters, marks, numbers, punctuation and symbols (general categories L, M, N, P, S), surrogates
left out, merged into closed ranges in ascending order.

Reads the Unicode character database's UnicodeData.txt (Debian's unicode-data package installs it
as /usr/share/unicode/UnicodeData.txt), and DerivedAge.txt beside it for the characters' ages. Code points the file does not list are unassigned (Cn);
a "<..., First>" line and the "<..., Last>" line after it give a whole range one category.

  tools/gen_unicode_table.py [--data FILE]                 prints the C++ table (clang-format it)
  tools/gen_unicode_table.py [--data FILE] --check FILE    compares it with FILE's table; status
                                                           1 and the differences where they differ
"""

import argparse
import os
import re
import sys

DEFAULT_DATA = "/usr/share/unicode/UnicodeData.txt"
# The Unicode version of the table: a newer database (Debian 13 has 15.1) gives the same table,
# its newer characters left out by their age in DerivedAge.txt.
VERSION = (15, 0)
PRINTABLE = set("LMNPS")
TABLE = re.compile(r"kPrintableRanges = \{\s*\{(.*?)\}\s*\};", re.S)


def categories(path):
    """(first, last, category) for each line or First/Last pair of UnicodeData.txt."""
    first = None
    with open(path, encoding="utf-8") as data:
        for line in data:
            fields = line.split(";")
            code, name, category = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = code
                continue
            yield (first if name.endswith(", Last>") else code), code, category
            first = None


def too_new(path):
    """(first, last) of each range that DerivedAge.txt beside `path` dates after VERSION; none
    where there is no such file."""
    age_path = os.path.join(os.path.dirname(path), "DerivedAge.txt")
    if not os.path.exists(age_path):
        return
    with open(age_path, encoding="utf-8") as ages:
        for line in ages:
            fields = line.split("#")[0].split(";")
            if len(fields) != 2:
                continue
            codes, age = fields[0].strip(), tuple(int(n) for n in fields[1].strip().split("."))
            first, _, last = codes.partition("..")
            if age > VERSION:
                yield int(first, 16), int(last or first, 16)


def printable_ranges(path):
    printable = bytearray(0x110000)
    for first, last, category in categories(path):
        if category[0] in PRINTABLE and last >= 0x80:
            first = max(first, 0x80)
            printable[first:last + 1] = b"\x01" * (last + 1 - first)
    # A newer database's characters wait for the table's next version.
    for first, last in too_new(path):
        printable[first:last + 1] = bytes(last + 1 - first)
    ranges = []
    at = printable.find(1)
    while at >= 0:
        end = printable.find(0, at)
        end = len(printable) if end < 0 else end
        ranges.append((at, end - 1))
        at = printable.find(1, end)
    # No surrogate is printable (they are Cs), so none needs cutting out.
    assert all(last < 0xD800 or first > 0xDFFF for first, last in ranges)
    return ranges


def as_cpp(ranges):
    pairs = ", ".join(f"{{{first:#x}, {last:#x}}}" for first, last in ranges)
    return (f"constexpr std::array<CodePointRange, {len(ranges)}> kPrintableRanges = "
            f"{{{{{pairs}}}}};\n")


def committed_ranges(source_path):
    with open(source_path, encoding="utf-8") as source:
        text = source.read()
    match = TABLE.search(text)
    if match is None:
        raise SystemExit(f"{source_path}: no kPrintableRanges table")
    size = re.search(r"std::array<CodePointRange, (\d+)> kPrintableRanges", text)
    pairs = [(int(a, 16), int(b, 16))
             for a, b in re.findall(r"\{(0x[0-9a-f]+), (0x[0-9a-f]+)\}", match.group(1))]
    return pairs, int(size.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default=DEFAULT_DATA)
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    try:
        ranges = printable_ranges(args.data)
    except FileNotFoundError:
        raise SystemExit(f"no {args.data}: install Debian's unicode-data, or name the file with "
                         "--data")
    if args.check is None:
        sys.stdout.write(as_cpp(ranges))
        return 0
    committed, size = committed_ranges(args.check)
    if committed == ranges and size == len(ranges):
        print(f"{args.check}: the {len(ranges)} ranges match {args.data}")
        return 0
    print(f"{args.check}: the table ({len(committed)} ranges, declared {size}) differs from "
          f"{args.data} ({len(ranges)} ranges)")
    for first, last in sorted(set(committed) ^ set(ranges)):
        where = "committed only" if (first, last) in set(committed) else "regenerated only"
        print(f"  {where}: {first:#x}..{last:#x}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
