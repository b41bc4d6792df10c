# SPDX-License-Identifier: Apache-2.0
"""The two lines put prints, pasted into dash, bash, zsh, fish and tcsh: each shell reads them as
a person's typed line (interactive, history expansion on, the line on standard input) and runs a
stand-in tarnel and curl first on PATH, which record the arguments they were given. Every shell
must hand over the service's identifier and link exactly, as one argument each, and run nothing
else."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import reply

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

# Each shell as an interactive one without start-up files, reading the pasted lines on standard
# input: bash, zsh and tcsh then expand "!" history events as they do at a terminal.
SHELLS = {
    "dash": ["dash", "-i"],
    "bash": ["bash", "--norc", "--noprofile", "-i"],
    "zsh": ["zsh", "-f", "-i"],
    "fish": ["fish", "--no-config", "-i"],
    "tcsh": ["tcsh", "-f", "-i"],
}

# A stand-in that writes its arguments, each followed by a NUL byte, to a file named after it.
RECORDER = '#!/bin/sh\nprintf "%s\\0" "$@" > "$RECORDS/${0##*/}"\n'

# Identifiers and links a service could send, each with what the stand-in must receive.
HOSTILE = [
    # fish reads \' and \\ inside single quotes as escapes.
    ("a\\';touch PWNED;#", "http://x/a\\';touch PWNED;#"),
    ("a\\b\\\\", "http://x/\\"),
    ("\\", "'"),
    ("it's", "''"),
    # History events: tcsh expands them even inside single quotes.
    ("a!b", "http://x/!!"),
    ("!-1", "http://x/!$"),
    ("x'!\\y", "http://x/a!'b"),
    # zsh's "=" path search and fish's "%self", at the start of a word.
    ("=ls", "=x"),
    ("%self", "%self"),
    # An option, for either command.
    ("-x", "-K/etc/passwd"),
    ("--help", "--url=x"),
    ("-", "-"),
    # Expansions and operators of every kind.
    ("$(touch PWNED)", "http://x/`touch PWNED`"),
    ("${HOME}$HOME", "http://x/?a=1&b=2|touch PWNED"),
    ("~root", "~"),
    ("*", "http://x/[1-2]?"),
    ("{a,b}", "http://x/{a,b}"),
    ("a b  c", "http://x/a;touch PWNED"),
    (">PWNED", "<PWNED"),
    ("#x", "http://x/#y"),
    ("^a^b", "\"x\""),
    ("(x)", "http://x/(1)"),
    # The empty link (an empty identifier is no reply: it does not decode).
    ("_", ""),
    # Text beyond ASCII.
    ("caf\u00e9-\u65e5\u672c", "https://x/\u00e9"),
]

# Text a terminal would not show as itself: the lines carry it escaped, and a note says so.
ESCAPED = [
    ("a\x1b[2Jb", "http://x/\n", "a\\x1b[2Jb", "http://x/\\n"),
    ("a\u200bb!", "http://x/\u0085'", "a\\u200bb!", "http://x/\\u0085'"),
]

NOTE = (b"tarnel: the service's identifier or link holds characters shown escaped, which the "
        b"lines above do not pass as sent (put -json prints the reply as it came)\n")


class PastedLinesTest(unittest.TestCase):
    def setUp(self):
        FX.reset()
        self.shells = {}
        for name, argv in SHELLS.items():
            path = shutil.which(argv[0])
            if path is None:
                self.fail(f"{argv[0]} is not installed (scripts/install-deps.sh test)")
            self.shells[name] = [path, *argv[1:]]
        self.tmp = tempfile.mkdtemp(prefix="tarnel-pasted-")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        for name in ("tarnel", "curl"):
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="ascii") as script:
                script.write(RECORDER)
            os.chmod(path, 0o755)

    def lines_for(self, identifier: str, link: str):
        """The run of `tarnel put` against a service that replies with `identifier` and
        `link`."""
        body = json.dumps({"id": identifier, "url": link, "expires": "in 1 hour"}).encode()
        FX.reset()
        FX.http.on(reply(201, body))
        return harness.run_tarnel(["put", "hi"], {"TARNEL_HOST": FX.http.base_url})

    def paste(self, shell: str, lines: bytes, lang: str) -> dict:
        """Feeds `lines` to `shell` in an empty directory; returns the arguments each stand-in
        received. Fails where anything else was left in the directory."""
        work = tempfile.mkdtemp(dir=self.tmp)
        home = tempfile.mkdtemp(dir=self.tmp)
        records = tempfile.mkdtemp(dir=self.tmp)
        env = {"PATH": f"{self.bin}:/usr/bin:/bin", "HOME": home, "RECORDS": records,
               "LANG": lang, "TERM": "dumb"}
        # In a session of its own, an interactive shell finds no terminal to take over: run from
        # a terminal, it would otherwise make itself the terminal's foreground job and stop the
        # test runner, which uses the terminal too.
        run = subprocess.run(self.shells[shell], input=lines + b"exit\n", cwd=work, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60,
                             check=False, start_new_session=True)
        self.assertEqual(os.listdir(work), [], run.stdout)
        received = {}
        for name in os.listdir(records):
            with open(os.path.join(records, name), "rb") as record:
                data = record.read()
            self.assertTrue(data.endswith(b"\0") or not data, data)
            received[name] = [arg.decode() for arg in data[:-1].split(b"\0")] if data else []
        return received

    def check(self, lines: bytes, identifier: str, link: str, lang: str = "C.UTF-8"):
        get_args = ["--", identifier] if identifier.startswith("-") else [identifier]
        curl_args = ["--url", link] if link.startswith("-") else [link]
        for shell in self.shells:
            with self.subTest(shell=shell):
                self.assertEqual(self.paste(shell, lines, lang),
                                 {"tarnel": ["get", *get_args], "curl": curl_args}, lines)

    def test_every_shell_passes_the_service_texts_exactly(self):
        for identifier, link in HOSTILE:
            with self.subTest(identifier=identifier, link=link):
                result = self.lines_for(identifier, link)
                self.assertEqual((result.stderr, result.status), (b"", 0), result.stdout)
                self.assertEqual(result.stdout.count(b"\n"), 2, result.stdout)
                self.check(result.stdout, identifier, link)

    def test_text_beyond_ascii_in_a_locale_without_it(self):
        identifier, link = "caf\u00e9!'\\\u65e5", "https://x/\u00e9 \u00e9"
        result = self.lines_for(identifier, link)
        self.assertEqual((result.stderr, result.status), (b"", 0), result.stdout)
        self.check(result.stdout, identifier, link, lang="C")

    def test_escaped_text_is_passed_as_shown(self):
        for identifier, link, shown_identifier, shown_link in ESCAPED:
            with self.subTest(identifier=identifier, link=link):
                result = self.lines_for(identifier, link)
                self.assertEqual((result.stderr, result.status), (NOTE, 0), result.stdout)
                self.assertEqual(result.stdout.count(b"\n"), 2, result.stdout)
                self.check(result.stdout, shown_identifier, shown_link)

    def test_plain_texts_print_as_they_are(self):
        result = self.lines_for("copper-lamp", "https://h:8443/c/copper-lamp%2F,+=@x")
        self.assertEqual((result.stdout, result.stderr, result.status),
                         (b"tarnel get copper-lamp\ncurl https://h:8443/c/copper-lamp%2F,+=@x\n",
                          b"", 0))


if __name__ == "__main__":
    unittest.main()
