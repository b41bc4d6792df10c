# SPDX-License-Identifier: Apache-2.0
"""scripts/run.sh, pointed at the built binary and at a service of the test's own: it says that the
round trip worked only when the text read back is the text stored, and the second read fails;
and its steps before that, one line each, with what they print in a log."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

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

    def test_installs_what_the_examples_use(self):
        listed = subprocess.run([str(harness.REPO / "scripts" / "install-deps.sh"), "--list",
                                 "run"], capture_output=True, text=True, check=True).stdout.split()
        for package in ("python3", "curl", "openssl"):
            with self.subTest(package=package):
                self.assertIn(package, listed)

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


# Stands for each step's command: many lines of output, and the status the test chooses.
STUB = """#!/bin/sh
for n in $(seq 300); do echo "$0 $* line $n"; done
if [ "$1" = --build ]; then ln -s "$TARNEL_STUB_BINARY" build/tarnel; fi
exit "${TARNEL_STUB_STATUS:-0}"
"""
STEPS = [b"== installing what is missing (scripts/install-deps.sh run)\n",
         b"== fetching the HTTP library's source (scripts/fetch-curl.sh)\n",
         b"== configuring the build in build/\n",
         b"== building build/tarnel (the first build compiles the HTTP library too: one to four"
         b" minutes)\n"]


class StepsTest(unittest.TestCase):
    """run.sh in a checkout whose install-deps.sh and fetch-curl.sh, and whose cmake on PATH, are
    stubs: the steps' own work is the other tests' business."""

    def setUp(self):
        FX.reset()
        self.work = Path(tempfile.mkdtemp(prefix="tarnel-run-steps-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        (self.work / "scripts").mkdir()
        (self.work / "tools").symlink_to(harness.REPO / "tools")
        (self.work / "scripts" / "run.sh").symlink_to(SCRIPT)
        stubs = self.work / "stubs"
        stubs.mkdir()
        for stub in ("scripts/install-deps.sh", "scripts/fetch-curl.sh", "stubs/cmake"):
            (self.work / stub).write_text(STUB)
            (self.work / stub).chmod(0o755)

    def run_script(self, **env):
        env = {"PATH": f"{self.work}/stubs:{os.environ.get('PATH', '/usr/bin:/bin')}",
               "TARNEL_RUN_HOST": FX.http.base_url, "TARNEL_STUB_BINARY": BINARY, **env}
        return subprocess.run(["bash", "scripts/run.sh"], cwd=self.work, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              check=False)

    def test_one_line_per_step_and_their_output_in_the_log(self):
        result = self.run_script()
        self.assertEqual((result.returncode, result.stderr), (0, harness.NO_DATA_NOTE),
                         result.stdout)
        self.assertTrue(result.stdout.startswith(b"".join(STEPS) + b"$ tarnel put -once"),
                        result.stdout)
        self.assertIn(SUCCESS, result.stdout)
        log = (self.work / "build" / "run.log").read_text().splitlines()
        self.assertEqual(len(log), 4 * 300)
        self.assertEqual(log[0], "scripts/install-deps.sh run line 1")
        self.assertNotIn(b"line 1", result.stdout)

    def test_a_failing_step_names_the_log_and_ends_the_run(self):
        result = self.run_script(TARNEL_STUB_STATUS="100")
        self.assertEqual((result.returncode, result.stdout), (1, STEPS[0]))
        tail = "".join(f"scripts/install-deps.sh run line {n}\n" for n in range(281, 301))
        self.assertEqual(result.stderr.decode(),
                         tail + "scripts/run.sh: installing what is missing (scripts/"
                         "install-deps.sh run) failed (status 100); all it printed is in "
                         "build/run.log\n")
        self.assertEqual(len((self.work / "build" / "run.log").read_text().splitlines()), 300)


if __name__ == "__main__":
    unittest.main()
