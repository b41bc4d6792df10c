# SPDX-License-Identifier: Apache-2.0
"""scripts/check-includes.py on small trees laid out as the checkout: it passes a tree that keeps
to its table and names each include, table line and map that does not."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-includes.py")

TABLE = """# comment
low
mid   low
.     low mid
"""


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        done = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout.splitlines()


def clean_tree():
    return {
        "src/layers.txt": TABLE,
        "docs/architecture.md": "The layers:\n\n```\nlow\nmid   low\n.     low mid\n```\n",
        "src/low/a.h": "#pragma once\n#include <string>\n#include <openssl/evp.h>\n",
        "src/mid/b.h": '#pragma once\n#include "low/a.h"\n',
        "src/mid/b.cpp": '#include "mid/b.h"\n',
        "src/main.h": "#pragma once\n",
        "src/main.cpp": '#include "main.h"\n#include "mid/b.h"\n#include "low/a.h"\n',
    }


class CheckIncludes(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_table_passes(self):
        status, lines = run_checker(clean_tree())
        self.assertEqual(status, 0, lines)

    def test_each_include_against_the_table_is_named(self):
        tree = clean_tree()
        tree["src/low/up.cpp"] = '#include "low/a.h"\n\n#include "mid/b.h"\n'
        tree["src/mid/top.cpp"] = '#include "main.h"\n'
        tree["src/mid/nowhere.cpp"] = '#include "other/c.h"\n'
        tree["src/other/c.h"] = "#pragma once\n"
        status, lines = run_checker(tree)
        self.assertEqual(status, 1)
        self.assertEqual(sorted(lines), sorted([
            "src/low/up.cpp:3: includes mid/b.h, but low may use only its own headers",
            "src/mid/top.cpp:1: main.h is no header of src/",
            "src/mid/nowhere.cpp:1: includes other/c.h, but mid may use only low",
            "src/other/c.h: its folder other has no line in src/layers.txt",
        ]))

    def test_a_table_that_points_up_or_skips_a_layer_fails(self):
        tree = clean_tree()
        tree["src/layers.txt"] = "low   mid\nmid   low\ntop   mid\n"
        tree["docs/architecture.md"] = "low   mid\nmid   low\ntop   mid\n"
        status, lines = run_checker(tree)
        self.assertEqual(status, 1)
        self.assertIn("src/layers.txt: low uses mid, which is not on a line above it", lines)
        self.assertIn("src/layers.txt: top uses mid but not what mid uses: low", lines)

    def test_a_map_that_shows_other_lines_fails(self):
        tree = clean_tree()
        tree["docs/architecture.md"] = "```\nlow\nmid\n.     low mid\n```\n"
        status, lines = run_checker(tree)
        self.assertEqual(status, 1)
        self.assertEqual(
            lines, ["docs/architecture.md: does not show the lines of src/layers.txt as they are"])


if __name__ == "__main__":
    unittest.main()
