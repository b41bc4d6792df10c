# SPDX-License-Identifier: Apache-2.0
"""The test runner typed at a terminal: ctest, on a pseudo-terminal of its own as a person's
shell would start it, runs the end-to-end tests that start interactive shells (test_pasted) to
the end. An interactive shell that shared the runner's terminal would make itself the terminal's
foreground job, and the runner would stop at its next use of the terminal ("Stopped (tty
input)")."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
from terminal import LIMIT, on_terminal  # noqa: E402


class TerminalTest(unittest.TestCase):
    def test_the_runner_completes_on_a_terminal(self):
        tests = Path(harness.binary()).resolve().parent / "tests"
        if not (tests / "CTestTestfile.cmake").is_file():
            self.skipTest(f"no ctest tests beside the binary, in {tests}")
        # Only the one module, from the tests' own directory of the build: ctest keeps its logs
        # there, apart from those of a run of the whole suite.
        # A stopped runner never ends: it is killed at the limit, far beyond a slow run.
        status, output = on_terminal(
            ["ctest", "--test-dir", str(tests), "-R", "^e2e_test_pasted$"], cwd=str(tests))
        self.assertIsNotNone(status, f"still running after {LIMIT} s: {output!r}")
        self.assertEqual(status, 0, output)
        self.assertRegex(output, rb"100% tests passed.*out of 1\b")


if __name__ == "__main__":
    unittest.main()
