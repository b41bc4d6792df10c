# SPDX-License-Identifier: Apache-2.0
"""End-to-end encryption as a user meets it: put -encrypt stores an age message that the service
cannot read, get -key (or the line on standard input) reads it back byte for byte, the age tool
reads what tarnel wrote and tarnel what the age tool wrote, a passphrase is asked on the terminal,
and every failure is an ERROR line with none of the data written."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest

import harness
from harness import error_line, reply
from terminal import on_terminal

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

KEY = re.compile(rb"AGE-SECRET-KEY-1[0-9A-Z]{58}")
ENCRYPTED_NOTE = (b"tarnel: the data is encrypted end to end: it needs the key that came with its "
                  b"identifier (tarnel get -key <key> <identifier>)\n")
CREATE_NOTE = (b"tarnel: -create cannot go with -encrypt: the service makes the secret that "
               b"-create asks for, so it knows it; give the data instead "
               b"(tarnel put -encrypt <data>)\n")
RAW_NOTE = (b"tarnel: -key cannot go with -raw: -raw prints the form in which the service stores "
            b"the data, which is not an age message; leave out -raw\n")
SIZES = [0, 1, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1, 1024 * 1024]


def age_tool() -> str:
    path = shutil.which("age")
    if path is None:
        raise AssertionError("age is not installed (scripts/install-deps.sh test)")
    return path


class EncryptCase(unittest.TestCase):
    def setUp(self):
        FX.reset()
        self.env = {"TARNEL_HOST": FX.http.base_url}
        self.tmp = tempfile.mkdtemp(prefix="tarnel-encrypt-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def put(self, args: list, stdin=subprocess.DEVNULL):
        """put -encrypt with `args`; returns (key, identifier, the two lines)."""
        result = harness.run_tarnel(["put", "-encrypt", *args], self.env, stdin=stdin)
        self.assertEqual((result.stderr, result.status), (b"", 0), result.stdout)
        lines = result.stdout.split(b"\n")
        self.assertEqual(len(lines), 3, result.stdout)
        match = re.fullmatch(rb"tarnel get -key (AGE-SECRET-KEY-1\w+) (\S+)", lines[0])
        self.assertIsNotNone(match, lines[0])
        return match.group(1).decode(), match.group(2).decode(), result.stdout

    def key_file(self, key: str) -> str:
        path = os.path.join(self.tmp, "key.txt")
        with open(path, "w", encoding="ascii") as out:
            out.write(key + "\n")
        return path

    def new_key(self):
        """A key and its recipient from age-keygen."""
        path = os.path.join(self.tmp, "keygen.txt")
        if os.path.exists(path):
            os.remove(path)
        subprocess.run([age_tool() + "-keygen", "-o", path], check=True, capture_output=True)
        with open(path, encoding="ascii") as lines:
            key = [line.strip() for line in lines if line.startswith("AGE-SECRET-KEY-")][0]
        recipient = subprocess.run([age_tool() + "-keygen", "-y", path], check=True,
                                   capture_output=True, text=True).stdout.strip()
        return key, recipient

    def assert_nothing_leaked(self, key: str, data: bytes):
        for request in FX.http.requests:
            seen = request.body + request.target.encode() + repr(request.headers).encode()
            self.assertNotIn(key.encode(), seen)
            if len(data) >= 8:
                self.assertNotIn(data, seen)
                self.assertNotIn(json.dumps(data.decode("latin-1"))[1:-1].encode(), seen)


class RoundTripTest(EncryptCase):
    def test_random_bytes_round_trip_and_the_age_tool_reads_them(self):
        for size in SIZES:
            with self.subTest(size=size):
                FX.reset()
                data = os.urandom(size)
                # No data on standard input is no data, so the empty case is an argument.
                key, ident, _ = (self.put([""]) if size == 0
                                 else self.put([], stdin=data))
                self.assert_nothing_leaked(key, data)
                stored = FX.http.stored(ident).data
                self.assertTrue(stored.startswith(b"-----BEGIN AGE ENCRYPTED FILE-----\n"))
                tool = subprocess.run([age_tool(), "-d", "-i", self.key_file(key)], input=stored,
                                      capture_output=True, check=False)
                self.assertEqual((tool.stdout, tool.returncode), (data, 0), tool.stderr)
                result = harness.run_tarnel(["get", "-key", key, ident], self.env)
                self.assertEqual((result.stdout, result.stderr, result.status), (data, b"", 0))

    def test_arguments_are_encrypted_as_given(self):
        # Not UTF-8, and joined by blanks: no U+FFFD, no note.
        key, ident, _ = self.put([b"caf\xe9", "two  words"])
        result = harness.run_tarnel(["get", "-key", key, ident], self.env)
        self.assertEqual((result.stdout, result.stderr, result.status),
                         (b"caf\xe9 two  words", b"", 0))

    def test_messages_the_age_tool_made_armored_or_binary(self):
        key, recipient = self.new_key()
        _, other = self.new_key()
        for armor in (True, False):
            for size in (0, 64 * 1024, 64 * 1024 + 1):
                with self.subTest(armor=armor, size=size):
                    data = os.urandom(size)
                    tool = subprocess.run(
                        [age_tool(), *(["-a"] if armor else []), "-r", other, "-r", recipient],
                        input=data, capture_output=True, check=True)
                    FX.http.store_data("made-by-age", tool.stdout)
                    result = harness.run_tarnel(["get", "-key", key, "made-by-age"], self.env)
                    self.assertEqual((result.stdout, result.stderr, result.status),
                                     (data, b"", 0))

    def test_words_and_once_combine(self):
        key, ident, _ = self.put(["-words", "-once", "read me once"])
        self.assertRegex(ident, r"^[a-z]+(-[a-z]+)+$")
        self.assertEqual(harness.run_tarnel(["get", "-key", key, ident], self.env).stdout,
                         b"read me once")
        second = harness.run_tarnel(["get", "-key", key, ident], self.env)
        self.assertEqual(second.status, 1)
        self.assertIn(b"404 Not Found", second.stdout)

    def test_json_adds_the_key_after_the_reply_as_received(self):
        result = harness.run_tarnel(["put", "-encrypt", "-json", "json secret"], self.env)
        self.assertEqual((result.stderr, result.status), (b"", 0))
        reply_json = json.loads(result.stdout)
        key = reply_json["key"]
        self.assertRegex(key, KEY.pattern.decode())
        member = b',"key":"' + key.encode() + b'"}'
        self.assertTrue(result.stdout.endswith(member), result.stdout)
        received = json.loads(result.stdout[:-len(member)] + b"}")
        self.assertEqual(set(received), {"id", "url", "expires", "encryption", "scrypt"})
        got = harness.run_tarnel(["get", "-key", key, reply_json["id"]], self.env)
        self.assertEqual(got.stdout, b"json secret")
        # A reply that has a "key" of its own, or none at all: the added one is the last.
        for body, expected in ((b'{"id":"x","key":"theirs"} ', b'{"id":"x","key":"theirs","key":"'),
                               (b'{"id":"x"}', b'{"id":"x","key":"')):
            with self.subTest(body=body):
                FX.http.on(reply(201, body), times=1)
                result = harness.run_tarnel(["put", "-encrypt", "-json", "x"], self.env)
                self.assertTrue(result.stdout.startswith(expected), result.stdout)
                self.assertEqual(json.loads(result.stdout)["key"], KEY.search(
                    result.stdout).group().decode())

    def test_verbose_shows_neither_the_key_nor_the_data(self):
        result = harness.run_tarnel(["put", "-encrypt", "-v", "very secret words"], self.env)
        self.assertEqual(result.status, 0)
        debug = [line for line in result.stdout.split(b"\n") if line.startswith(b"DEBUG")]
        self.assertGreaterEqual(len(debug), 8)
        key = KEY.search(result.stdout).group()
        for line in debug:
            self.assertNotIn(key, line)
            self.assertNotIn(b"very secret", line)

    def test_the_printed_curl_line_prints_the_secret_in_bash_and_zsh(self):
        for shell in (["bash", "--norc", "--noprofile", "-i"], ["zsh", "-f", "-i"]):
            with self.subTest(shell=shell[0]):
                FX.reset()
                key, ident, lines = self.put(["pasted secret"])
                curl_line = lines.split(b"\n")[1]
                run = subprocess.run(shell, input=curl_line + b"\nexit\n", capture_output=True,
                                     env={"PATH": "/usr/bin:/bin", "HOME": self.tmp,
                                          "TERM": "dumb"}, timeout=60, check=False)
                self.assertIn(b"pasted secret", run.stdout, run.stderr)
                self.assertNotIn(key.encode(), FX.http.requests[-1].target.encode())


class FailureTest(EncryptCase):
    def test_a_mistyped_key_costs_no_request(self):
        key, ident, _ = self.put(["-once", "kept"])
        before = len(FX.http.requests)
        flipped = key[:-1] + ("Q" if key[-1] != "Q" else "P")
        for bad in (flipped, key.lower()[:20], "", "age1notakey"):
            with self.subTest(key=bad):
                result = harness.run_tarnel(["get", "-key", bad, ident], self.env)
                self.assertEqual(result.status, 1)
                self.assertTrue(result.out.startswith(b"ERROR +N.Ns Failed to read the key: "),
                                result.stdout)
                self.assertEqual(result.out.count(b"\n"), 1)
                self.assertEqual(len(FX.http.requests), before)
        self.assertEqual(harness.run_tarnel(["get", "-key", key, ident], self.env).stdout, b"kept")

    def test_what_fails_is_named_and_nothing_is_written(self):
        key, ident, _ = self.put(["the plaintext"])
        stored = FX.http.stored(ident).data
        other_key, _ = self.new_key()
        binary = subprocess.run([age_tool(), "-d", "-i", self.key_file(key)], input=stored,
                                capture_output=True, check=True).stdout
        self.assertEqual(binary, b"the plaintext")
        lines = stored.split(b"\n")
        changed_payload = b"\n".join(lines[:-3] + [lines[-3][:-4] + b"AAAA"] + lines[-2:])
        cases = [
            ("wrong key", stored, other_key, rb"no identity matches"),
            ("header changed", stored.replace(lines[1], lines[1][:-2] + b"AA"), key,
             rb"the header is not valid|no identity matches"),
            ("payload changed", changed_payload, key, rb"the payload is damaged|the armor"),
            ("cut short", b"\n".join(lines[:2]) + b"\n-----END AGE ENCRYPTED FILE-----\n", key,
             rb"the payload|the header|the armor"),
            ("no age message", b"just text", key, rb"the data is no age message"),
        ]
        for name, body, use_key, reason in cases:
            with self.subTest(case=name):
                FX.http.store_data("case", body)
                result = harness.run_tarnel(["get", "-key", use_key, "case"], self.env)
                self.assertEqual((result.stderr, result.status), (b"", 1), result.stdout)
                self.assertRegex(result.out, rb"\AERROR \+N\.Ns Failed to decrypt the data: (" +
                                 reason + rb")[^\n]*\n\Z")
                self.assertNotIn(b"plaintext", result.stdout)

    def test_the_tls_librarys_policy_applies(self):
        # The system's policy file applies to the encryption as to TLS: one that asks for FIPS
        # providers, which are not there, leaves no primitive to use, and nothing is sent.
        key, ident, _ = self.put(["kept"])
        fips = os.path.join(self.tmp, "fips.cnf")
        with open(fips, "w", encoding="ascii") as out:
            out.write("openssl_conf = init\n[init]\nalg_section = evp\n"
                      "[evp]\ndefault_properties = fips=yes\n")
        for args in (["put", "-encrypt", "new"], ["get", "-key", key, ident]):
            with self.subTest(command=args[1]):
                before = len(FX.http.requests)
                result = harness.run_tarnel(args, {**self.env, "OPENSSL_CONF": fips})
                self.assertEqual(result.status, 1, result.stdout)
                self.assertRegex(result.out, rb"\AERROR \+N\.Ns Failed to [^\n]*\n\Z")
                self.assertEqual(len(FX.http.requests), before)
        result = harness.run_tarnel(["get", "-key", key, ident],
                                    {**self.env, "OPENSSL_CONF": "/dev/null"})
        self.assertEqual((result.stdout, result.status), (b"kept", 0))

    def test_without_a_key_the_message_prints_as_stored_with_a_note(self):
        _, ident, _ = self.put(["hidden"])
        result = harness.run_tarnel(["get", ident], self.env)
        self.assertEqual((result.stdout, result.stderr, result.status),
                         (FX.http.stored(ident).data, ENCRYPTED_NOTE, 0))

    def test_option_pairs_refused_before_anything_is_sent(self):
        cases = [
            (["put", "-encrypt", "-create", "16"], CREATE_NOTE, harness.PUT_HELP),
            (["put", "-create=0", "-encrypt", "x"], CREATE_NOTE, harness.PUT_HELP),
            (["put", "-passphrase", "x"],
             b"tarnel: -passphrase chooses how -encrypt encrypts, and goes with it "
             b"(tarnel put -encrypt -passphrase <data>)\n", harness.PUT_HELP),
            (["get", "-raw", "-key", "AGE-SECRET-KEY-1", "x"], RAW_NOTE, harness.GET_HELP),
        ]
        for args, note, help_text in cases:
            with self.subTest(args=args):
                result = harness.run_tarnel(args, self.env)
                self.assertEqual((result.stdout, result.stderr, result.status),
                                 (help_text, note, 2))
        self.assertEqual(FX.http.requests, [])


class LineFromInputTest(EncryptCase):
    def test_the_forms_of_the_line(self):
        key, ident, lines = self.put(["from the line"])
        printed = lines.split(b"\n")[0]
        FX.http.store_data("plain-id", b"plain data")
        cases = [
            (printed + b"\n", b"from the line"),
            (printed + b"\r\n" + lines.split(b"\n")[1] + b"\n", b"from the line"),
            (b"-key " + key.encode() + b" " + ident.encode(), b"from the line"),
            (b"  plain-id  \n", b"plain data"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                result = harness.run_tarnel(["get"], self.env, stdin=line)
                self.assertEqual((result.stdout, result.stderr, result.status),
                                 (expected, b"", 0))
        # A key on the command line, the identifier in the line.
        result = harness.run_tarnel(["get", "-key", key], self.env, stdin=ident.encode())
        self.assertEqual(result.stdout, b"from the line")

    def test_the_quoting_of_the_printed_line_is_undone(self):
        for ident in ("it's a!b", "-x", "a\\b c", "=x"):
            with self.subTest(ident=ident):
                FX.reset()
                FX.http.on(reply(201, json.dumps({"id": ident, "url": "http://x/"}).encode()),
                           times=1)
                result = harness.run_tarnel(["put", "-encrypt", "quoted"], self.env)
                self.assertEqual(result.status, 0, result.stderr)
                armor = json.loads(FX.http.requests[-1].body)["data_value"]
                FX.http.store_data(ident, armor.encode())
                got = harness.run_tarnel(["get"], self.env, stdin=result.stdout)
                self.assertEqual((got.stdout, got.stderr, got.status), (b"quoted", b"", 0))

    def test_no_line_keeps_the_help_text(self):
        for stdin in (b"", b"\n", b"   \n"):
            with self.subTest(stdin=stdin):
                result = harness.run_tarnel(["get"], self.env, stdin=stdin)
                self.assertEqual((result.stdout, result.status), (harness.GET_HELP, 1))
        result = harness.run_tarnel(["get"], self.env, stdin=b"tarnel get 'open\n")
        self.assertEqual((result.out, result.status),
                         (error_line("Failed to read the identifier from standard input: a quote "
                                     "(') is not closed"), 1))
        self.assertEqual(FX.http.requests, [])

    def test_neither_the_identifier_nor_the_key_is_in_the_process_list(self):
        key, ident, lines = self.put(["-once", "listed nowhere"])
        arrived, release = threading.Event(), threading.Event()

        def hold_then_answer(handler) -> bool:
            arrived.set()
            release.wait(60)
            return False  # then the data API answers

        FX.http.on(hold_then_answer, times=1)
        line = os.path.join(self.tmp, "line.txt")
        with open(line, "wb") as out:
            out.write(lines)
        with open(line, "rb") as stdin:
            run = subprocess.Popen([harness.binary(), "get"], env=self.env, stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertTrue(arrived.wait(60), "the request never arrived")
            with open(f"/proc/{run.pid}/cmdline", "rb") as cmdline:
                listed = cmdline.read()
        finally:
            release.set()
            out, err = run.communicate(timeout=60)
        self.assertIn(b"get", listed)
        self.assertNotIn(key.encode(), listed)
        self.assertNotIn(ident.encode(), listed)
        self.assertEqual((out, err, run.returncode), (b"listed nowhere", b"", 0))


class PassphraseTest(EncryptCase):
    PASS = b"correct horse battery staple"

    def typed(self, argv: list, answers: list):
        """Runs `argv` on a terminal of its own, typing `answers` at its prompts."""
        return on_terminal(argv, answers,
                           env={**self.env, "PATH": "/usr/bin:/bin", "TERM": "dumb"})

    def put_with_passphrase(self, data: str, first: bytes, second: bytes):
        return self.typed([harness.binary(), "put", "-encrypt", "-passphrase", data],
                          [(b"Passphrase for the data: ", first + b"\n"),
                           (b"The same again: ", second + b"\n")])

    def test_both_ways_with_the_age_tool(self):
        status, shown = self.put_with_passphrase("by passphrase", self.PASS, self.PASS)
        self.assertEqual(status, 0, shown)
        self.assertNotIn(self.PASS, shown)  # no echo
        match = re.search(rb"tarnel get -passphrase (\w+)\r\ncurl -fsS \S+ \| age -d\r\n", shown)
        self.assertIsNotNone(match, shown)
        ident = match.group(1).decode()
        stored = FX.http.stored(ident).data
        message = os.path.join(self.tmp, "message.age")
        with open(message, "wb") as out:
            out.write(stored)
        status, shown = self.typed([age_tool(), "-d", message],
                                   [(b"passphrase", self.PASS + b"\n")])
        self.assertEqual(status, 0, shown)
        self.assertIn(b"by passphrase", shown)
        status, shown = self.typed([harness.binary(), "get", "-passphrase", ident],
                                   [(b"Passphrase: ", self.PASS + b"\n")])
        self.assertEqual(status, 0, shown)
        self.assertTrue(shown.endswith(b"by passphrase"), shown)
        # What age -p made, read by tarnel; -key asks for the passphrase too.
        plain = os.path.join(self.tmp, "plain.txt")
        with open(plain, "wb") as out:
            out.write(b"made by age -p")
        status, shown = self.typed(
            [age_tool(), "-p", "-a", "-o", message, plain],
            [(b"passphrase", self.PASS + b"\n"), (b"onfirm", self.PASS + b"\n")])
        self.assertEqual(status, 0, shown)
        with open(message, "rb") as made:
            FX.http.store_data("by-age", made.read())
        status, shown = self.typed([harness.binary(), "get", "-passphrase", "by-age"],
                                   [(b"Passphrase: ", self.PASS + b"\n")])
        self.assertEqual(status, 0, shown)
        self.assertTrue(shown.endswith(b"made by age -p"), shown)
        key, _ = self.new_key()
        status, shown = self.typed([harness.binary(), "get", "-key", key, "by-age"],
                                   [(b"Passphrase: ", self.PASS + b"\n")])
        self.assertEqual(status, 0, shown)
        self.assertTrue(shown.endswith(b"made by age -p"), shown)
        status, shown = self.typed([harness.binary(), "get", "-passphrase", "by-age"],
                                   [(b"Passphrase: ", b"wrong\n")])
        self.assertEqual(status, 1, shown)
        self.assertRegex(shown, rb"ERROR \+\d+\.\ds Failed to decrypt the data: the passphrase "
                                rb"is wrong")
        self.assertNotIn(b"made by age", shown)

    def test_passphrases_that_differ_send_nothing(self):
        status, shown = self.put_with_passphrase("x", self.PASS, b"other")
        self.assertEqual(status, 1, shown)
        self.assertRegex(shown, rb"ERROR \+\d+\.\ds Failed to read the passphrase: the two "
                                rb"passphrases differ")
        self.assertEqual(FX.http.requests, [])

    def test_without_a_terminal_a_clear_error(self):
        FX.http.store_data("any", b"x")
        for args in (["put", "-encrypt", "-passphrase", "x"], ["get", "-passphrase", "any"]):
            with self.subTest(args=args):
                run = subprocess.run([harness.binary(), *args], env=self.env,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     start_new_session=True, timeout=60, check=False)
                self.assertEqual((harness.normalise(run.stdout), run.returncode),
                                 (error_line("Failed to read the passphrase: there is no terminal "
                                             "to ask on (it is asked on /dev/tty, never taken as "
                                             "an argument)"), 1))
        self.assertEqual(FX.http.requests, [])


if __name__ == "__main__":
    unittest.main()
