# SPDX-License-Identifier: Apache-2.0
"""scripts/run.sh, pointed at the built binary and at a service of the test's own: it says that the
round trip worked only when the text read back is the text stored, and the second read fails."""

import os
import re
import subprocess
import unittest

import harness

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

SCRIPT = str(harness.REPO / "scripts" / "run.sh")
TEXT = b"this is my secret text"
SUCCESS = (b"a second read fails: the data was stored with -once\n"
           b"the round trip worked: tarnel get returned the text that tarnel put stored,"
           b" byte for byte\n")
BINARY = os.path.abspath(harness.binary())
# The binary named, and the first lines of the README's "Try it" with the paths spelt out.
NEXT = (f"\ntarnel is {BINARY}; try it against the development service"
        f' (README.md, "Try it"):\n'
        f"  python3 {harness.REPO}/tools/dev_service.py --port 8080 --background\n"
        f'  export PATH={os.path.dirname(BINARY)}:"$PATH" TARNEL_HOST=http://127.0.0.1:8080\n'
        f"  tarnel put -words this is my secret text\n").encode()


def answer_gets(body: bytes):
    """Answers every GET with 200 and `body`; the other requests are served as usual."""
    def behaviour(handler) -> bool:
        if handler.command != "GET":
            return False
        handler.send(200, body)
        return True
    return behaviour


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def run_script(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TARNEL_RUN_BIN": BINARY,
               "TARNEL_RUN_HOST": FX.http.base_url}
        return subprocess.run(["bash", SCRIPT], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60, check=False)

    def test_round_trip_worked(self):
        result = self.run_script()
        self.assertEqual((result.returncode, result.stderr), (0, harness.NO_DATA_NOTE), result.stdout)
        ident = re.search(rb"^tarnel get (\S+)$", result.stdout, re.M).group(1)
        base = FX.http.base_url.encode()
        self.assertEqual(harness.normalise(result.stdout),
                         b"$ tarnel put -once -words " + TEXT + b"\n"
                         b"tarnel get " + ident + b"\n"
                         b"curl " + base + b"/collect/" + ident + b"\n"
                         b"$ tarnel get " + ident + b"\n" + TEXT + b"\n"
                         b"$ tarnel get " + ident + b"\n"
                         + harness.error_line(f"Failure response code from backend "
                                              f"({FX.http.base_url}): 404 Not Found")
                         + SUCCESS + NEXT)

    def test_fails_when_the_round_trip_does_not_hold(self):
        # (what the service does, the last line on standard error)
        cases = [
            (answer_gets(b"something else"),
             b'tarnel get returned other data than was stored: "' + TEXT + b'"'),
            (answer_gets(TEXT + b"\n"),
             b'tarnel get returned other data than was stored: "' + TEXT + b'"'),
            (answer_gets(TEXT),
             b"the second read returned data, although it was stored with -once"),
            (harness.reply(500), b"tarnel put ended with status 1"),
            # An identifier that the check does not take as one.
            (harness.reply(201, b'{"id":"a b"}'), b'tarnel put printed no "tarnel get" line'),
        ]
        for behaviour, line in cases:
            with self.subTest(line=line):
                FX.reset()
                FX.http.on(behaviour)
                result = self.run_script()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stderr, b"the round trip failed: " + line + b"\n")
                self.assertNotIn(b"the round trip worked", result.stdout)


if __name__ == "__main__":
    unittest.main()
