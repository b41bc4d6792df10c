# SPDX-License-Identifier: Apache-2.0
"""The test runner typed at a terminal: ctest, on a pseudo-terminal of its own as a person's
shell would start it, runs the end-to-end tests that start interactive shells (test_pasted) to
the end. An interactive shell that shared the runner's terminal would make itself the terminal's
foreground job, and the runner would stop at its next use of the terminal ("Stopped (tty
input)")."""

import os
import pty
import select
import signal
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402

# A stopped runner never ends; this is how long it is waited for, far beyond a slow run.
LIMIT = 300.0


def run_on_terminal(argv: list, cwd: str) -> tuple:
    """Runs `argv` as the session leader of a new pseudo-terminal; returns its wait status (None
    when it had not ended within LIMIT and was killed) and what it wrote to the terminal."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    output = bytearray()
    deadline = time.monotonic() + LIMIT
    ended = False
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], deadline - time.monotonic())
            if not ready:
                continue
            try:
                chunk = os.read(terminal, 65536)
            except OSError:  # EIO: nothing holds the terminal open any more
                chunk = b""
            if not chunk:
                ended = True
                break
            output += chunk
    finally:
        if not ended:
            os.killpg(pid, signal.SIGKILL)
        os.close(terminal)
    _, status = os.waitpid(pid, 0)
    return (status if ended else None), bytes(output)


class TerminalTest(unittest.TestCase):
    def test_the_runner_completes_on_a_terminal(self):
        tests = Path(harness.binary()).resolve().parent / "tests"
        if not (tests / "CTestTestfile.cmake").is_file():
            self.skipTest(f"no ctest tests beside the binary, in {tests}")
        # Only the one module, from the tests' own directory of the build: ctest keeps its logs
        # there, apart from those of a run of the whole suite.
        status, output = run_on_terminal(
            ["ctest", "--test-dir", str(tests), "-R", "^e2e_test_pasted$"], str(tests))
        self.assertIsNotNone(status, f"still running after {LIMIT} s: {output!r}")
        self.assertTrue(os.WIFEXITED(status), f"ended by a signal: {status}: {output!r}")
        self.assertEqual(os.WEXITSTATUS(status), 0, output)
        self.assertRegex(output, rb"100% tests passed.*out of 1\b")


if __name__ == "__main__":
    unittest.main()
