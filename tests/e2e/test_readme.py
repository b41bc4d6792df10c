# SPDX-License-Identifier: Apache-2.0
"""The README's examples, and those of docs/usage.md after them, run for real.

Every fenced block marked ```console in README.md and docs/usage.md is a transcript: a line that begins with "$ " is
a command, the lines up to the next command (or the end of the block) are what it prints, standard
output and standard error together, each line ending with a newline. The blocks run in the order
of the README and then of docs/usage.md against one development service started here, so that a later example can fetch
what an earlier one stored. Each command runs in its own `bash -c` with `tarnel` on PATH and
TARNEL_HOST pointing at that service, in a working directory of its own that the commands share
(so that one can write a file that a later one reads); ```sh, ```bash and plain ``` blocks are
not run here. The ```sh block under "Try it" is run as a whole instead, as pasted after
scripts/run.sh, in bash and in an interactive zsh: see TryItTest. The Install blocks run in the
test command (scripts/check-install.sh), and the package check of the manual page is compared
with them: see VerifyTest.

What differs from run to run is normalised before the comparison, which is otherwise byte for
byte:

- The service's address: the README shows 127.0.0.1:8080. In commands it is replaced by the real
  address, in the output the real address by 127.0.0.1:8080.
- Identifiers: a 32-digit hex string or a passphrase of eight lower-case words stands for
  whichever identifier the service handed out at that place. The first time a README identifier
  appears in an output it is bound to the identifier actually printed there; from then on it is
  replaced by that identifier in commands, and the identifier by it in output. An identifier that
  appears twice in one output must be the same identifier both times.
- The elapsed-time field of log lines ("DEBUG +0.3s", "ERROR +0.4s"): any value is accepted.
- The random salt of the key derivation, in the verbose "Scrypt:" line and in the JSON reply,
  and the size of the reply body in the verbose "Received response" line (it depends on the
  length of the identifier and of the address).
"""

import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

import harness
from harness import DevService

README = harness.REPO / "README.md"
USAGE_DOC = harness.REPO / "docs" / "usage.md"
MANUAL = harness.REPO / "man" / "tarnel.1.in"
SHOWN_ADDRESS = "127.0.0.1:8080"

_HEX_ID = r"[0-9a-f]{32}"
_WORDS_ID = rf"[a-z]+(?:-[a-z]+){{{harness.WORD_COUNT - 1}}}"
IDENTIFIER = re.compile(rf"(?<![\w-])(?:{_HEX_ID}|{_WORDS_ID})(?![\w-])")

_VARYING = [
    (re.compile(r"^(DEBUG|ERROR) \+-?\d+\.\ds ", re.M), r"\1 +N.Ns "),
    (re.compile(r"Salt:\[[0-9 ]*\]"), "Salt:[...]"),
    (re.compile(r'"salt":"[A-Za-z0-9+/=]*"'), '"salt":"..."'),
    (re.compile(r"^(DEBUG \+N\.Ns Received response) \(body size \d+ bytes\)$", re.M),
     r"\1 (body size N bytes)"),
]


def normalise(text: str) -> str:
    for pattern, replacement in _VARYING:
        text = pattern.sub(replacement, text)
    return text


def console_blocks(markdown: str, name: str = "README.md") -> list:
    """[(where the block is, [(command, expected output)])] for each console block of the
    document `name`."""
    blocks = []
    lines = markdown.splitlines()
    index = 0
    while index < len(lines):
        if lines[index].strip() != "```console":
            index += 1
            continue
        start = index + 1
        index += 1
        examples = []
        while index < len(lines) and lines[index].strip() != "```":
            line = lines[index]
            if line.startswith("$ "):
                examples.append([line[2:], ""])
            elif examples:
                examples[-1][1] += line + "\n"
            else:
                raise ValueError(f"{name}:{index + 1}: output before the first command")
            index += 1
        if index == len(lines):
            raise ValueError(f"{name}:{start}: console block without its closing fence")
        blocks.append((f"{name}:{start}", [tuple(example) for example in examples]))
        index += 1
    return blocks


class Identifiers:
    """The README identifiers bound so far to the ones the service really handed out."""

    def __init__(self):
        self.actual = {}  # README identifier -> actual one
        self.shown = {}  # actual identifier -> README one

    def into_command(self, command: str) -> str:
        return IDENTIFIER.sub(lambda m: self.actual.get(m.group(0), m.group(0)), command)

    def into_readme(self, output: str) -> str:
        return IDENTIFIER.sub(lambda m: self.shown.get(m.group(0), m.group(0)), output)

    def bind(self, expected: str, output: str) -> None:
        """Binds the README identifiers of `expected` not bound yet to those at the same places
        in `output` (already passed through into_readme), if the two match that way."""
        pattern, groups, pos = "", {}, 0
        for match in IDENTIFIER.finditer(expected):
            pattern += re.escape(expected[pos:match.start()])
            shown = match.group(0)
            if shown in self.actual:
                pattern += re.escape(shown)
            elif shown in groups:
                pattern += f"(?P={groups[shown]})"
            else:
                groups[shown] = f"id{len(groups)}"
                kind = _HEX_ID if re.fullmatch(_HEX_ID, shown) else _WORDS_ID
                pattern += f"(?P<{groups[shown]}>{kind})"
            pos = match.end()
        pattern += re.escape(expected[pos:])
        match = re.fullmatch(pattern, output)
        if match is None:
            return
        for shown, group in groups.items():
            actual = match.group(group)
            if actual in self.shown:
                raise AssertionError(f"{actual} stands for both {self.shown[actual]} and {shown}")
            self.actual[shown] = actual
            self.shown[actual] = shown


class ReadmeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.blocks = (console_blocks(README.read_text(encoding="utf-8"))
                      + console_blocks(USAGE_DOC.read_text(encoding="utf-8"), "docs/usage.md"))
        cls.bin_dir = tempfile.mkdtemp(prefix="tarnel-readme-")
        os.symlink(os.path.abspath(harness.binary()), os.path.join(cls.bin_dir, "tarnel"))
        cls.work_dir = tempfile.mkdtemp(prefix="tarnel-readme-work-")
        cls.service = DevService().start()
        # The identifier of the help texts' example: reserved, so that no example is given it,
        # and holding the text that get's help shows for it.
        cls.service.store_data("copper-lamp-elk-river", b"this is my secret text")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.bin_dir, ignore_errors=True)
        shutil.rmtree(cls.work_dir, ignore_errors=True)

    def run_command(self, command: str) -> str:
        address = f"{self.service.host}:{self.service.port}"
        env = {"PATH": f"{self.bin_dir}:/usr/local/bin:/usr/bin:/bin",
               "TARNEL_HOST": self.service.base_url, "LC_ALL": "C.UTF-8"}
        completed = subprocess.run(["bash", "-c", command.replace(SHOWN_ADDRESS, address)],
                                   env=env, cwd=self.work_dir, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=20, check=False)
        return completed.stdout.decode("utf-8", "backslashreplace").replace(address,
                                                                            SHOWN_ADDRESS)

    def test_examples_print_what_the_readme_shows(self):
        self.assertGreater(len(self.blocks), 0, "no console block in README.md")
        identifiers = Identifiers()
        for line, examples in self.blocks:
            for command, shown in examples:
                with self.subTest(line=line, command=command):
                    output = self.run_command(identifiers.into_command(command))
                    expected = normalise(shown)
                    identifiers.bind(expected, identifiers.into_readme(normalise(output)))
                    self.assertEqual(identifiers.into_readme(normalise(output)), expected)

    def test_every_option_has_an_example(self):
        commands = [command for _, examples in self.blocks for command, _ in examples]
        for command_word, options in (("put", ["-v", "-create", "-once", "-words", "-lang",
                                               "-json", "-h", "--"]),
                                      ("get", ["-raw", "-help", "--"])):
            for option in options:
                with self.subTest(command=command_word, option=option):
                    pattern = rf"\btarnel {command_word} (.* )?-?{option}(?=[ =]|$)"
                    self.assertTrue(any(re.search(pattern, command) for command in commands))


def sh_block(markdown: str, heading: str) -> str:
    """The first ```sh or ```bash block after the heading line `heading`, within its section
    (its subsections included)."""
    section = markdown.split(f"\n{heading}\n", 1)[1].split("\n## ", 1)[0]
    match = re.search(r"^```(?:sh|bash)\n(.*?)^```$", section, re.M | re.S)
    if match is None:
        raise ValueError(f"README.md: no sh block under {heading}")
    return match.group(1)


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def end_quietly(pidfd: int) -> None:
    try:
        signal.pidfd_send_signal(pidfd, signal.SIGKILL)
    except ProcessLookupError:
        pass  # it has ended, as it should have


# Only tells a hang from an end.
LIMIT = 60.0


class TryItTest(unittest.TestCase):
    def test_try_it_works_pasted_in_a_checkout_after_run_sh(self):
        """In bash, and typed into an interactive zsh, where a comment would be run as words."""
        for shell in ("bash", "zsh"):
            with self.subTest(shell=shell):
                self.try_it(shell)

    def try_it(self, shell: str):
        block = sh_block(README.read_text(encoding="utf-8"), "## Try it")
        # A checkout as scripts/run.sh leaves it, as far as the block uses it.
        work = tempfile.mkdtemp(prefix="tarnel-try-it-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        for name, target in (("tools/dev_service.py", harness.REPO / "tools" / "dev_service.py"),
                             ("build/tarnel", os.path.abspath(harness.binary()))):
            os.makedirs(os.path.join(work, os.path.dirname(name)), exist_ok=True)
            os.symlink(target, os.path.join(work, name))
        tmp = os.path.join(work, "tmp")  # the service's TMPDIR, to be left empty
        os.mkdir(tmp)
        port = str(free_port())  # in place of 8080, which may be taken here
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TMPDIR": tmp,
               "LC_ALL": "C.UTF-8"}
        pasted = block.replace("8080", port)
        with open(os.path.join(work, "typed"), "w+b") as typed:
            typed.write(pasted.encode())
            typed.seek(0)
            if shell == "bash":
                argv, stdin = ["bash", "-c", pasted], subprocess.DEVNULL
            else:
                # Lines typed at an interactive zsh, without start-up files, in a session of its
                # own so that it cannot take a terminal; it prompts on standard error.
                argv, stdin = ["zsh", "-f", "-i"], typed
            # Files, not pipes: the service left running holds on to them.
            with open(os.path.join(work, "out"), "w+b") as out, \
                    open(os.path.join(work, "err"), "w+b") as err:
                done = subprocess.run(argv, cwd=work, env=env, stdin=stdin, stdout=out,
                                      stderr=err, timeout=LIMIT, check=False,
                                      start_new_session=True)
                out.seek(0)
                printed = out.read().decode()
                err.seek(0)
                errors = err.read()
        stop = re.search(r"^# serving in the background; stop it with: kill (\d+)$", printed,
                         re.M)
        self.assertIsNotNone(stop, printed + errors.decode(errors="replace"))
        pid = int(stop.group(1))
        pidfd = os.pidfd_open(pid)
        self.addCleanup(os.close, pidfd)
        self.addCleanup(end_quietly, pidfd)
        base = f"http://127.0.0.1:{port}"
        expected = (rf"{re.escape(base)}\n"
                    rf"# serving in the background; stop it with: kill {pid}\n"
                    rf"tarnel get ({_WORDS_ID})\n"
                    rf"curl {re.escape(base)}/collect/\1\n"
                    r"read me once\n"
                    + re.escape(harness.error_line(
                        f"Failure response code from backend ({base}): 404 Not Found"
                    ).decode()) + r"\Z")
        self.assertRegex(harness.normalise(printed.encode()).decode(), expected)
        # The last line fails, as it should: the data was stored with -once.
        self.assertEqual(done.returncode, 1)
        # The service, stopped as its line says.
        os.kill(pid, signal.SIGTERM)
        ended, _, _ = select.select([pidfd], [], [], LIMIT)
        self.assertTrue(ended, "the service did not end")
        # Nothing from the service; from tarnel, the note after the 404 (zsh adds its prompts).
        if shell == "bash":
            self.assertEqual(errors, harness.NO_DATA_NOTE)
        else:
            self.assertIn(harness.NO_DATA_NOTE, errors)
            self.assertNotIn(b"command not found", errors)
        self.assertEqual(os.listdir(tmp), [])


class VerifyTest(unittest.TestCase):
    """The Install block itself runs in the test command (scripts/check-install.sh)."""

    def test_verify_rebuilds_the_package_as_install_builds_it(self):
        def build_lines(block: str, directory: str) -> list:
            """The block's lines that configure, build and package, with its build directory
            written `build`, and without comments."""
            lines = [re.sub(r"\s+#.*", "", line) for line in block.splitlines()]
            return [re.sub(rf"(?<![\w-]){directory}(?![\w-])", "build", line) for line in lines
                    if line.startswith(("cmake ", "(cd "))]

        install = build_lines(sh_block(README.read_text(encoding="utf-8"), "## Install"),
                              "build")
        self.assertEqual(len(install), 3, install)
        self.assertEqual(build_lines(manual_block("Verifying a package"), "build-check"), install)


def manual_block(subsection: str) -> str:
    """The first .nf/.fi block of the manual page's subsection `subsection`, as a terminal
    shows it."""
    page = MANUAL.read_text(encoding="utf-8")
    text = re.split(r"\n\.S[HS] ", page.split(f'\n.SS "{subsection}"\n', 1)[1], maxsplit=1)[0]
    match = re.search(r"^\.nf\n(.*?)^\.fi$", text, re.M | re.S)
    if match is None:
        raise ValueError(f"man/tarnel.1.in: no .nf block under {subsection}")
    block = re.sub(r"\\f[BIRP]", "", match.group(1))
    return block.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")


if __name__ == "__main__":
    unittest.main()
