# SPDX-License-Identifier: Apache-2.0
"""tools/dev_service.py run as a developer runs it: a process of its own that prints its address
(and, with --tls, the lines that make tarnel and curl trust it), serves, and on SIGTERM or Ctrl-C
(SIGINT) ends quietly, leaving nothing behind in the temporary directory: with --tls the
certificate authority's key is in there. Its identifiers are as hard to guess as they must be
where every local user can reach it."""

import math
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import harness

WORDS = harness.WORDS

SCRIPT = str(harness.REPO / "tools" / "dev_service.py")
# Only tells a hang from an end: making the certificate authority takes a second when quiet.
LIMIT = 60.0
EXPORTS = re.compile(r"^export (SSL_CERT_FILE|CURL_CA_BUNDLE)=(\S+)$", re.M)


class Service:
    """The development service started as a process, with TMPDIR a fresh directory."""

    def __init__(self, test: unittest.TestCase, *args: str, path: str = ""):
        self.tmp = tempfile.mkdtemp(prefix="tarnel-dev-test-")
        test.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        env = {"PATH": path or os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": self.tmp}
        self.process = subprocess.Popen([sys.executable, SCRIPT, *args], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        test.addCleanup(self._kill)
        self.printed = b""

    def _kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()

    def read_until(self, pattern: bytes) -> str:
        """What it printed, once that holds a match of `pattern`; fails on a hang or an end."""
        end = time.monotonic() + LIMIT
        out = self.process.stdout.fileno()
        while re.search(pattern, self.printed) is None:
            ready, _, _ = select.select([out], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(out, 4096) if ready else b""
            if not chunk:
                raise AssertionError(f"the service printed {self.printed!r}, no {pattern!r}")
            self.printed += chunk
        return self.printed.decode()

    def stop(self, signum: int):
        """Sends `signum`; returns the exit status and standard error."""
        self.process.send_signal(signum)
        out, err = self.process.communicate(timeout=LIMIT)
        self.printed += out
        return self.process.returncode, err


def read_to_end(stream, limit: float) -> bytes:
    """All of `stream` up to its end, which must come within `limit` seconds."""
    end = time.monotonic() + limit
    data = b""
    while True:
        ready, _, _ = select.select([stream], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            raise AssertionError(f"no end of output within {limit} s: {data!r}")
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return data
        data += chunk


def end_quietly(pid: int) -> None:
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass  # it has ended, as it should have


class IdentifierTest(unittest.TestCase):
    def test_word_passphrases_are_as_hard_to_guess_as_hex_identifiers(self):
        """Every local user can reach the service, so none may guess what it hands out: a word
        passphrase, each word drawn from its language's list, holds about as many bits as a hex
        identifier, and its words tell its language."""
        service = Service(self)
        env = {"TARNEL_HOST": service.read_until(rb"\n").strip()}

        def put(*options) -> str:
            result = harness.run_tarnel(["put", *options, "hello"], env)
            self.assertEqual((result.stderr, result.status), (b"", 0))
            return result.stdout.split(b"\n")[0].removeprefix(b"tarnel get ").decode()

        hex_id = put()
        self.assertRegex(hex_id, r"\A[0-9a-f]+\Z")
        hex_bits = 4 * len(hex_id)
        self.assertEqual(hex_bits, 128)
        for lang, words in WORDS.items():
            with self.subTest(lang=lang):
                drawn = put("-words", "-lang", lang).split("-")
                self.assertTrue(set(drawn) <= set(words), drawn)
                self.assertTrue(all(re.fullmatch("[a-z]+", word) for word in drawn), drawn)
                self.assertTrue(40_000 <= len(words) <= 75_000, len(words))
                bits = len(drawn) * math.log2(len(words))
                self.assertGreaterEqual(bits, 123)
                self.assertGreaterEqual(bits, hex_bits - 5)
        self.assertEqual(len(set().union(*WORDS.values())), sum(map(len, WORDS.values())))


class DevServiceTest(unittest.TestCase):
    def assertStoppedCleanly(self, service: Service, signum: int):
        status, err = service.stop(signum)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(os.listdir(service.tmp), [])

    def test_plain_service_serves_and_stops_cleanly(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                service = Service(self)
                url = service.read_until(rb"\n").strip()
                self.assertRegex(url, r"^http://127\.0\.0\.1:\d+$")
                result = harness.run_tarnel(["put", "-words", "hello"], {"TARNEL_HOST": url})
                self.assertEqual((result.stderr, result.status), (b"", 0))
                self.assertStoppedCleanly(service, signum)
                self.assertEqual(service.printed.decode(), url + "\n")

    def test_tls_service_is_trusted_through_what_it_prints_and_leaves_no_key(self):
        if shutil.which("curl") is None:
            self.skipTest("needs curl (scripts/install-deps.sh test installs it)")
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                service = Service(self, "--tls")
                printed = service.read_until(rb"\nexport CURL_CA_BUNDLE=\S+\n")
                url = printed.splitlines()[0]
                self.assertRegex(url, r"^https://127\.0\.0\.1:\d+$")
                exports = dict(EXPORTS.findall(printed))
                self.assertEqual(exports.keys(), {"SSL_CERT_FILE", "CURL_CA_BUNDLE"})
                authority = exports["SSL_CERT_FILE"]
                self.assertEqual(exports["CURL_CA_BUNDLE"], authority)
                self.assertTrue(authority.startswith(service.tmp + "/"), authority)
                self.assertTrue(os.path.isfile(authority))
                # The lines pasted into a shell, then put, and the curl line that put printed.
                script = (printed.split("\n", 1)[1]
                          + f'export TARNEL_HOST={url}\n'
                          'tarnel put -words hello > put.txt || exit\n'
                          'eval "$(sed -n "/^curl /p" put.txt)"\n')
                work = tempfile.mkdtemp(prefix="tarnel-dev-work-")  # outside the service's TMPDIR
                self.addCleanup(shutil.rmtree, work, ignore_errors=True)
                bin_dir = os.path.join(work, "bin")
                os.mkdir(bin_dir)
                os.symlink(os.path.abspath(harness.binary()), os.path.join(bin_dir, "tarnel"))
                env = {"PATH": f"{bin_dir}:/usr/local/bin:/usr/bin:/bin"}
                done = subprocess.run(["bash", "-c", script], env=env, cwd=work,
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=LIMIT, check=False)
                # (curl's progress meter goes to standard error)
                self.assertEqual((done.stdout, done.returncode), (b"hello", 0), done.stderr)
                self.assertStoppedCleanly(service, signum)

    def test_background_service_returns_once_it_listens_and_stops_cleanly(self):
        for args, signum in ((["--background"], signal.SIGTERM),
                             (["--background", "--tls"], signal.SIGINT)):
            with self.subTest(args=args, signal=signum.name):
                service = Service(self, *args)
                # Its output ends when the command returns: the service's own process holds
                # only standard error.
                printed = read_to_end(service.process.stdout, LIMIT).decode()
                self.assertEqual(service.process.wait(timeout=LIMIT), 0)
                stop = re.search(r"^# serving in the background; stop it with: kill (\d+)\n\Z",
                                 printed, re.M)
                self.assertIsNotNone(stop, printed)
                self.addCleanup(end_quietly, int(stop.group(1)))
                url = printed.splitlines()[0]
                env = {"TARNEL_HOST": url}
                if "--tls" in args:
                    env.update(EXPORTS.findall(printed))
                    self.assertEqual(len(os.listdir(service.tmp)), 1)
                result = harness.run_tarnel(["put", "-words", "hello"], env)
                self.assertEqual((result.stderr, result.status), (b"", 0))
                os.kill(int(stop.group(1)), signum)
                # Its standard error ends when it does: with nothing written there.
                self.assertEqual(read_to_end(service.process.stderr, LIMIT), b"")
                self.assertEqual(os.listdir(service.tmp), [])

    def test_says_in_one_line_what_it_lacks(self):
        tools = tempfile.mkdtemp(prefix="tarnel-dev-tools-")
        self.addCleanup(shutil.rmtree, tools, ignore_errors=True)
        failing = os.path.join(tools, "failing")
        os.mkdir(failing)
        with open(os.path.join(failing, "openssl"), "w") as openssl:
            openssl.write("#!/bin/sh\necho 'first line' >&2\necho 'out of entropy' >&2\nexit 3\n")
        os.chmod(os.path.join(failing, "openssl"), 0o755)
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = str(taken.getsockname()[1])
        # (arguments, PATH, the line on standard error)
        cases = [
            (["--port", port], "",
             f"dev_service.py: cannot serve on 127.0.0.1 port {port}: Address already in use"),
            (["--tls"], tools,
             "dev_service.py: --tls makes its certificate authority with the openssl command, "
             "which is not installed (Debian: openssl)"),
            (["--tls"], failing,
             "dev_service.py: openssl req failed making the certificate authority (status 3): "
             "out of entropy"),
            (["--cert", "/nonexistent.pem", "--key", "/nonexistent.key"], "",
             "dev_service.py: cannot use --cert /nonexistent.pem with --key /nonexistent.key: "
             "No such file or directory"),
        ]
        for args, path, line in cases:
            with self.subTest(args=args, path=path):
                service = Service(self, *args, path=path)
                out, err = service.process.communicate(timeout=LIMIT)
                self.assertEqual((service.process.returncode, out, err.decode()),
                                 (1, b"", line + "\n"))
                self.assertEqual(os.listdir(service.tmp), [])


if __name__ == "__main__":
    unittest.main()
