# SPDX-License-Identifier: Apache-2.0
"""`cmake --install` of the build that made TARNEL_BIN, into a temporary prefix: the files and
where they go, the manual page, and what the bash, zsh and fish completions propose; and the Debian
package made from the same build, as lintian sees it."""

import gzip
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness

PREFIX = None  # the temporary prefix
BUILD = None  # the build directory that made TARNEL_BIN
MANIFEST = None  # the lines of the install manifest that the install wrote

INSTALLED = {
    "bin/tarnel",
    "share/man/man1/tarnel.1.gz",
    "share/bash-completion/completions/tarnel",
    "share/zsh/vendor-completions/_tarnel",
    "share/fish/vendor_completions.d/tarnel.fish",
    "share/doc/tarnel/copyright",
    "share/doc/tarnel/changelog.gz",
    "share/lintian/overrides/tarnel",
}


def project_version() -> str:
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M).group(1)


def put_option_words() -> list:
    """put's options as the completions offer them, in the table's order, and its help request."""
    return ["-" + option.name for option in harness.table_options("put")] + ["-help"]


def setUpModule():
    global PREFIX, BUILD, MANIFEST, INSTALLED
    BUILD = Path(harness.binary()).resolve().parent
    if not (BUILD / "CMakeCache.txt").is_file():
        raise unittest.SkipTest(f"{BUILD} is not a CMake build directory")
    PREFIX = Path(tempfile.mkdtemp(prefix="tarnel-install-"))
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(PREFIX)], check=True,
                   stdout=subprocess.DEVNULL)
    MANIFEST = (BUILD / "install_manifest.txt").read_text().splitlines()
    if harness.system_curl():
        # Nothing is embedded, so lintian needs no word on it.
        INSTALLED = INSTALLED - {"share/lintian/overrides/tarnel"}


def tearDownModule():
    if PREFIX is not None:
        shutil.rmtree(PREFIX, ignore_errors=True)


class FilesTest(unittest.TestCase):
    def test_installed_files_are_these(self):
        found = {str(path.relative_to(PREFIX)) for path in PREFIX.rglob("*") if not path.is_dir()}
        self.assertEqual(found, INSTALLED)

    def test_manifest_lists_every_installed_file(self):
        # The README undoes an install with the manifest: it must name each file, once.
        self.assertCountEqual(MANIFEST, [str(PREFIX / path) for path in INSTALLED])

    def test_installed_binary_runs(self):
        installed = subprocess.run([str(PREFIX / "bin/tarnel")], env={},
                                   capture_output=True, check=False)
        self.assertEqual((installed.returncode, installed.stdout, installed.stderr),
                         (1, harness.USAGE, b""))
        version = subprocess.run([str(PREFIX / "bin/tarnel"), "--version"], env={},
                                 capture_output=True, check=False)
        self.assertEqual((version.returncode, version.stdout, version.stderr),
                         (0, f"tarnel {project_version()}\n".encode(), b""))
        # A request loads the network module from the installed layout: the send fails at the
        # connection (nothing listens on port 1), not for want of the module.
        sent = subprocess.run([str(PREFIX / "bin/tarnel"), "get", "x"],
                              env={"TARNEL_HOST": "http://127.0.0.1:1"}, capture_output=True,
                              check=False)
        self.assertEqual((sent.returncode, sent.stderr), (1, b""))
        self.assertRegex(sent.stdout, rb'^ERROR \+\d+\.\ds Failed making api request: '
                                      rb'GET "http://127.0.0.1:1/api/data/x": .*\n$')
        self.assertNotIn(b"module", sent.stdout)


class PackageTest(unittest.TestCase):
    """The .deb that `cpack -G DEB` makes of the build."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="tarnel-deb-")
        made = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"),
                               "-B", cls.directory], capture_output=True, text=True, check=False)
        if made.returncode != 0:
            raise AssertionError(f"cpack failed: {made.stdout}{made.stderr}")
        (cls.deb,) = Path(cls.directory).glob("tarnel_*.deb")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    def field(self, name: str) -> str:
        return subprocess.run(["dpkg-deb", "--field", str(self.deb), name], capture_output=True,
                              text=True, check=True).stdout.strip()

    def test_lintian_reports_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", str(self.deb)],
                                capture_output=True, text=True, check=False)
        self.assertEqual(re.findall(r"(?m)^[EW]: .*$", result.stdout), [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_control_fields(self):
        self.assertEqual(self.field("Version"), project_version())
        self.assertEqual(self.field("Suggests"), "bash-completion")

    def test_changelog_and_copyright(self):
        self.assertEqual(gzip.decompress((PREFIX / "share/doc/tarnel/changelog.gz").read_bytes())
                         .decode().splitlines()[0],
                         f"tarnel ({project_version()}) unstable; urgency=medium")
        copyright_file = (PREFIX / "share/doc/tarnel/copyright").read_text()
        self.assertRegex(copyright_file, r"(?m)^License: Apache-2\.0$")
        license_file = (harness.REPO / "LICENSE").read_text()
        self.assertIn("Apache License\n                           Version 2.0", license_file)


class ManualPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.compressed = (PREFIX / "share/man/man1/tarnel.1.gz").read_bytes()
        cls.source = gzip.decompress(cls.compressed).decode()

    def test_compressed_without_name_or_time(self):
        # gzip -n: no file name (flag bit 3) and a zero time stamp, for reproducible packages.
        self.assertEqual(self.compressed[3] & 0x08, 0)
        self.assertEqual(self.compressed[4:8], b"\0\0\0\0")

    def test_carries_the_build_version(self):
        self.assertRegex(self.source, r'(?m)^\.TH TARNEL 1 \S+ "tarnel '
                         + re.escape(project_version()) + '"')
        self.assertNotRegex(self.source, r"@[A-Za-z_]+@")  # nothing left unconfigured

    def test_renders_without_warnings(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed")
        with tempfile.NamedTemporaryFile("w", suffix=".1") as page:
            page.write(self.source)
            page.flush()
            result = subprocess.run(["groff", "-man", "-ww", "-z", page.name],
                                    capture_output=True, text=True, check=False)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_documents_every_section_option_and_variable(self):
        sections = re.findall(r'(?m)^\.SH "?([^"\n]+)"?$', self.source)
        self.assertEqual(sections, ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT",
                                    "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "END TO END",
                                    "SECURITY", "BUGS", "SEE ALSO"])
        # Options as the page lists them (".B \-v", ".BI \-create " n"", ".BR \-h ", " \-help").
        listed = set(re.findall(r'(?m)^\.TP\n\.B[IR]? \\-(\w+)', self.source))
        self.assertEqual(listed, {option.name for option in harness.option_table()} | {"h"})
        environment = self.source.split(".SH ENVIRONMENT\n")[1].split(".SH ")[0]
        tagged = re.findall(r"(?m)^\.TP\n\.BR? (.*)$", environment)
        variables = {name for tag in tagged for name in re.findall(r"\w+", tag)}
        self.assertEqual(variables, {"TARNEL_HOST", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                     "http_proxy", "NO_PROXY", "no_proxy", "SSL_CERT_FILE",
                                     "SSL_CERT_DIR", "OPENSSL_CONF"})

# What one Tab inserts, in each shell, as a person types: (the keys, the line after them). The
# working directory holds the file credentials.txt and the directory cdir.
TAB_INSERTS = [
    # Where the identifier or the data begins, the user's own word: nothing.
    ("tarnel get \t", "tarnel get "),
    ("tarnel put \t", "tarnel put "),
    # put, get and --version have nothing in common.
    ("tarnel \t", "tarnel "),
    ("tarnel --v\t", "tarnel --version "),
    # File names after a redirection.
    ("tarnel put -once < cre\t", "tarnel put -once < credentials.txt "),
    ("tarnel put -once <cre\t", "tarnel put -once <credentials.txt "),
    ("tarnel get abc > cd\t", "tarnel get abc > cdir/"),
    ("tarnel get abc >> cre\t", "tarnel get abc >> credentials.txt "),
    # An option given already is not offered again.
    ("tarnel put -once -on\t", "tarnel put -once -on"),
    ("tarnel put --once -on\t", "tarnel put --once -on"),
    ("tarnel get -raw -r\t", "tarnel get -raw -r"),
    ("tarnel put -words -on\t", "tarnel put -words -once "),
    ("tarnel put -once -lang \t", "tarnel put -once -lang "),
]


class Terminal:
    """An interactive shell on a terminal of its own, typed at as a person types, in a working
    directory that holds credentials.txt and cdir/. Its start-up lines (typed first) set a prompt
    that prints as `prompt` and is typed otherwise, so that the terminal's echo of the input is
    never taken for it; bind Ctrl-T to print the line being edited between [[ and ]] and clear
    it; and end by printing DONE42."""

    def __init__(self, argv: list, env: dict, setup: str, prompt: bytes, limit: float = 60.0):
        self.limit = limit
        self.prompt = prompt
        self.received = b""
        self.home = tempfile.mkdtemp(prefix="tarnel-terminal-")
        # As after fish's first start, which otherwise reads every manual page in the background.
        os.makedirs(os.path.join(self.home, ".local/share/fish/generated_completions"))
        work = os.path.join(self.home, "work")
        os.makedirs(os.path.join(work, "cdir"))
        Path(work, "credentials.txt").touch()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child
            os.chdir(work)
            os.execve(shutil.which(argv[0]), argv,
                      {"PATH": f"{PREFIX}/bin:{os.environ.get('PATH', '/usr/bin:/bin')}",
                       "TERM": "dumb", "HOME": self.home, **env})
        os.write(self.fd, setup.encode())
        self.wait_for(b"DONE42")

    def wait_for(self, marker: bytes) -> bytes:
        end = time.monotonic() + self.limit
        while marker not in self.received:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                raise TimeoutError(f"the shell did not print {marker!r}: {self.received!r}")
            self.received += os.read(self.fd, 4096)
        before, _, self.received = self.received.partition(marker)
        return before

    def typed(self, keys: str) -> tuple:
        """What the terminal showed after `keys`, and the line as it then stood."""
        self.wait_for(self.prompt)  # the line editor is waiting: earlier type-ahead may be lost
        os.write(self.fd, keys.encode() + b"\x14")
        shown, _, line = self.wait_for(b"]]").rpartition(b"[[")
        return shown, line.decode()

    def close(self) -> None:
        os.write(self.fd, b"\x15exit\n")
        os.close(self.fd)
        os.waitpid(self.pid, 0)
        shutil.rmtree(self.home, ignore_errors=True)


class TabInsertsTest:
    """The cases of TAB_INSERTS in the terminal of the class attribute `terminal`."""

    def test_tab_inserts(self):
        for keys, line in TAB_INSERTS:
            with self.subTest(keys=keys):
                self.assertEqual(self.terminal.typed(keys)[1], line)


def bash_terminal() -> Terminal:
    """bash as a person's ~/.bashrc on Debian starts it: with bash-completion, which loads
    tarnel's completion when it is first needed, from ~/.local/share (here XDG_DATA_HOME, the
    install prefix's share)."""
    return Terminal(["bash", "--norc", "--noprofile", "-i"],
                    {"XDG_DATA_HOME": str(PREFIX / "share")},
                    ". /usr/share/bash-completion/bash_completion\n"
                    "PS1='<$((6*7))>'\n"
                    "bind -x '\"\\C-t\": printf \"[[%s]]\" \"$READLINE_LINE\"; READLINE_LINE='\n"
                    "echo DONE$((6*7))\n", b"<42>")


@unittest.skipUnless(os.path.isfile("/usr/share/bash-completion/bash_completion"),
                     "bash-completion is not installed")
class BashTerminalTest(TabInsertsTest, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.terminal = bash_terminal()

    @classmethod
    def tearDownClass(cls):
        cls.terminal.close()

    def test_second_tab_lists(self):
        cases = [
            ("tarnel \t\t", ["--version", "get", "put"]),
            ("tarnel put -once -\t\t", ["-create", "-encrypt", "-help", "-json", "-lang",
                                        "-passphrase", "-v", "-words"]),
            ("tarnel get -\t\t", ["-help", "-key", "-passphrase", "-raw"]),
        ]
        for keys, listed in cases:
            with self.subTest(keys=keys):
                shown, _ = self.terminal.typed(keys)
                # The input's echo, the list, and the prompt drawn again below it.
                lines = shown.split(b"\r\n")[1:]
                end = next(n for n, line in enumerate(lines) if line.startswith(b"<42>"))
                self.assertEqual(sorted(b" ".join(lines[:end]).decode().split()), listed)


class BashCompletionTest(unittest.TestCase):
    def complete(self, words):
        """COMPREPLY for the command line `words`, the last one being completed, as bash splits
        it ("=" a word of its own)."""
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarnel; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(
            ["bash", "--norc", "-c", script, "bash",
             str(PREFIX / "share/bash-completion/completions/tarnel"), *words],
            capture_output=True, text=True, check=True)
        return result.stdout.split()

    def test_registered_for_tarnel(self):
        result = subprocess.run(
            ["bash", "--norc", "-c", 'source "$1" && complete -p tarnel', "bash",
             str(PREFIX / "share/bash-completion/completions/tarnel")],
            capture_output=True, text=True, check=False)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, "complete -F _tarnel tarnel\n", ""))

    def test_proposals(self):
        put_options = put_option_words()
        languages = ["de", "es", "fr", "en"]
        cases = [
            (["tarnel", ""], ["put", "get", "--version"]),
            (["tarnel", "g"], ["get"]),
            (["tarnel", "-"], ["--version"]),
            (["tarnel", "--v"], ["--version"]),
            (["tarnel", "put", ""], []),
            (["tarnel", "put", "-"], put_options),
            (["tarnel", "put", "-w"], ["-words"]),
            (["tarnel", "put", "--c"], ["--create"]),
            (["tarnel", "put", "-once", "-j"], ["-json"]),
            (["tarnel", "put", "-lang", ""], languages),
            (["tarnel", "put", "--lang", "f"], ["fr"]),
            (["tarnel", "put", "-lang", "="], languages),
            (["tarnel", "put", "-lang", "=", "e"], ["es", "en"]),
            (["tarnel", "put", "-lang", "de", "-o"], ["-once"]),
            (["tarnel", "put", "-lang", "=", "de", "-o"], ["-once"]),
            (["tarnel", "put", "-create", ""], []),
            (["tarnel", "put", "-create", "8", "-"],
             [option for option in put_options if option != "-create"]),
            (["tarnel", "get", ""], []),
            (["tarnel", "get", "-"], ["-raw", "-key", "-passphrase", "-help"]),
            # Each option once, however it was written.
            (["tarnel", "put", "-once", "-"],
             [option for option in put_options if option != "-once"]),
            (["tarnel", "put", "--once=false", "--o"], []),
            (["tarnel", "put", "-lang", "=", "de", "-l"], []),
            (["tarnel", "put", "-h", "-"], [option for option in put_options if option != "-help"]),
            (["tarnel", "get", "--raw", "-"], ["-key", "-passphrase", "-help"]),
            # Redirections are not arguments: the options go on after them.
            (["tarnel", "put", "<", "file", "-o"], ["-once"]),
            (["tarnel", "put", "2", ">", "errors", "-j"], ["-json"]),
            (["tarnel", "put", "<<<", "text", "-w"], ["-words"]),
            # Once the data has begun, nothing.
            (["tarnel", "put", "hello", "-"], []),
            (["tarnel", "put", "-once", "hello", ""], []),
            (["tarnel", "put", "-", "-"], []),
            (["tarnel", "put", "--", "-"], []),
            (["tarnel", "get", "abc", "-"], []),
            (["tarnel", "get", "--", ""], []),
            (["tarnel", "help", "-"], []),
        ]
        for words, expected in cases:
            with self.subTest(line=" ".join(words)):
                self.assertEqual(self.complete(words), expected)


def zsh_terminal(listing: bool) -> Terminal:
    """An interactive zsh with the installed completion, after compinit (without it zsh
    completes nothing). With `listing`, compadd is wrapped to print every candidate it is given
    between << and >> instead of adding it."""
    wrapper = ("compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd"
               " \"$@\"; return; fi; local -a hits; builtin compadd -A hits \"$@\"; local h;"
               " for h in $hits; do print -rn -- \"<<$h>>\"; done; }\n")
    return Terminal(["zsh", "-f", "-i"], {},
                    "PROMPT='<%%>'\n"
                    f"fpath=({PREFIX}/share/zsh/vendor-completions $fpath)\n"
                    "autoload -U compinit && compinit -u -D\n"
                    + (wrapper if listing else "")
                    + "show-line() { zle -I; print -rn -- \"[[$BUFFER]]\"; BUFFER= }\n"
                    "zle -N show-line && bindkey '^T' show-line\n"
                    "bindkey '^I' complete-word\n"
                    "print DONE$((6*7))\n", b"<%>")


@unittest.skipIf(shutil.which("zsh") is None, "zsh is not installed")
class ZshTerminalTest(TabInsertsTest, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.terminal = zsh_terminal(listing=False)

    @classmethod
    def tearDownClass(cls):
        cls.terminal.close()


@unittest.skipIf(shutil.which("zsh") is None, "zsh is not installed")
class ZshCompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zsh = zsh_terminal(listing=True)

    @classmethod
    def tearDownClass(cls):
        cls.zsh.close()

    def complete(self, line: str) -> list:
        """The candidates for `line` followed by TAB."""
        shown, _ = self.zsh.typed(line + "\t")
        return [hit.decode() for hit in re.findall(rb"<<(.*?)>>", shown)]

    def test_proposals(self):
        cases = [
            ("tarnel ", ["put", "get", "--version"]),
            ("tarnel -", ["--version"]),
            ("tarnel put -l", ["-lang"]),
            ("tarnel put -lang ", ["de", "es", "fr", "en"]),
            ("tarnel put --lang=", ["de", "es", "fr", "en"]),
            ("tarnel get -", ["--help", "--key", "--passphrase", "--raw", "-help", "-key",
                              "-passphrase", "-raw", "-h"]),
            ("tarnel get --raw -", ["--help", "--key", "--passphrase", "-help", "-key",
                                    "-passphrase", "-h"]),
            ("tarnel put hello -", []),
            ("tarnel put -- -", []),
            ("tarnel get abc -", []),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(sorted(self.complete(line)), sorted(expected))

    def test_put_offers_every_option_once(self):
        hits = self.complete("tarnel put -")
        for option in put_option_words():
            with self.subTest(option=option):
                self.assertIn(option, hits)
                self.assertIn("-" + option, hits)
        hits = self.complete("tarnel put -once -")
        self.assertNotIn("-once", hits)
        self.assertNotIn("--once", hits)
        self.assertIn("-words", hits)


@unittest.skipIf(shutil.which("fish") is None, "fish is not installed")
class FishTerminalTest(TabInsertsTest, unittest.TestCase):
    """An interactive fish, which finds the installed completion through XDG_DATA_DIRS."""

    @classmethod
    def setUpClass(cls):
        cls.terminal = Terminal(
            ["fish", "-i"], {"XDG_DATA_DIRS": str(PREFIX / "share")},
            "function fish_prompt; echo -n '<'(math 6 '*' 7)'>'; end\n"
            "bind \\ct 'echo -n \"[[\"(commandline)\"]]\"; commandline \"\"; commandline -f repaint'\n"
            "echo DONE(math 6 '*' 7)\n", b"<42>")

    @classmethod
    def tearDownClass(cls):
        cls.terminal.close()


@unittest.skipIf(shutil.which("fish") is None, "fish is not installed")
class FishCompletionTest(unittest.TestCase):
    def complete(self, line):
        """The candidates that fish, with only the installed completion loaded, offers for
        `line`."""
        result = subprocess.run(
            ["fish", "--no-config", "-c", 'source $argv[1]; complete -C $argv[2]',
             str(PREFIX / "share/fish/vendor_completions.d/tarnel.fish"), line],
            capture_output=True, text=True, check=True, env={"HOME": str(PREFIX)})
        # Only the candidates that complete the last word as typed: fish 4 also lists looser
        # (fuzzy) matches where none does.
        word = line.rsplit(" ", 1)[-1]
        return [candidate.split("\t")[0] for candidate in result.stdout.splitlines()
                if candidate.startswith(word)]

    def test_proposals(self):
        languages = ["de", "en", "es", "fr"]
        cases = [
            ("tarnel ", ["get", "put", "--version"]),
            ("tarnel -", ["--version"]),
            ("tarnel put -l", ["-lang"]),
            ("tarnel put --w", ["--words"]),
            ("tarnel put -lang ", languages),
            ("tarnel put --lang=", ["--lang=" + code for code in languages]),
            ("tarnel put -lang de -o", ["-once"]),
            ("tarnel put -create 8 -j", ["-json"]),
            ("tarnel put -once=false -w", ["-words"]),
            ("tarnel put -create ", []),
            ("tarnel get -", ["--help", "--key", "--passphrase", "--raw", "-h", "-help", "-key",
                              "-passphrase", "-raw"]),
            # Each option once, however it was written.
            ("tarnel get -raw -", ["--help", "--key", "--passphrase", "-h", "-help", "-key",
                                   "-passphrase"]),
            ("tarnel get -h -", ["--key", "--passphrase", "--raw", "-key", "-passphrase",
                                 "-raw"]),
            ("tarnel put -once=false -o", []),
            ("tarnel put -lang=de --l", []),
            ("tarnel put -create 8 -c", []),
            # Once the data has begun, nothing.
            ("tarnel put hello -", []),
            ("tarnel put -- -", []),
            ("tarnel get abc -", []),
            ("tarnel help -", []),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(sorted(self.complete(line)), sorted(expected))

    def test_put_offers_every_option(self):
        hits = self.complete("tarnel put -")
        for option in put_option_words():
            with self.subTest(option=option):
                self.assertIn(option, hits)
                self.assertIn("-" + option, hits)

if __name__ == "__main__":
    unittest.main()
