# SPDX-License-Identifier: Apache-2.0
"""Shared helpers of the end-to-end tests: the local services, the proxy, the test certificate
authority, and running the tarnel binary as a user would.

A test module starts one fixture for all its tests:

    FX = None
    setUpModule, tearDownModule = harness.module_fixture(globals())

and calls FX.reset() in setUp so that rules, recorded requests and stored data do not leak from
one test into the next.
"""

from __future__ import annotations

import dataclasses
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from typing import Optional

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

from local_service import certificates  # noqa: E402
# Re-exported for the test modules.
from local_service.api import raw_form  # noqa: E402,F401
from local_service.faults import (basic_auth, cut, delayed, gzipped, hold,  # noqa: E402,F401
                                  redirect, reply, stall, trickle)
from local_service.http2 import available as http2_available  # noqa: E402,F401
from local_service.service import DevService  # noqa: E402
from local_service.words import WORD_COUNT, WORDS  # noqa: E402,F401
from proxy import ForwardProxy  # noqa: E402

# ---------------------------------------------------------------------------------------------
# Fixed texts of the client

USAGE = b"Usage:\n  tarnel put [options] <data>\n  tarnel get [options] <id>\n"

GET_HELP = (b"Get some data from tarnel.\n"
            b"Usage:\n"
            b"  tarnel get [options] <identifier>\n"
            b"\n"
            b"Options:\n"
            b"  -raw        get the raw data from the backend\n"
            b"  -key <key>  decrypt with the key that put -encrypt printed (not with -raw)\n"
            b"  -passphrase decrypt with a passphrase asked on the terminal (not with -raw)\n"
            b"\n"
            b"Example:\n"
            b"  $ tarnel get copper-lamp-elk-river\n"
            b"  this is my secret text\n")

# The note on standard error after get's 404: what the status means.
NO_DATA_NOTE = (b"tarnel: there is no data under that identifier: it is mistyped, has expired, "
                b"or was stored with -once and has been read\n")

# The notes after standard output failed (with the system's reason in place of %s): what became
# of the data. Put's names the identifier, so it is a pattern.
GET_UNWRITTEN = (b"tarnel: could not write the data to standard output: %s; it was fetched from "
                 b"the service, and if it was stored with -once it is no longer there\n")
PUT_UNWRITTEN = (rb"\Atarnel: could not write to standard output: %s; the data was stored, and "
                 rb"tarnel get [0-9a-f]{32} fetches it\n\Z")

# The note after put stored data arguments that are not UTF-8 text from the byte offset %d on,
# and the reason in the ERROR line that refuses such standard input.
NOT_UTF8_NOTE = (b"tarnel: the data is not UTF-8 text (at byte offset %d): each byte that is not "
                 b"part of a UTF-8 character was stored as U+FFFD, so what is stored differs from "
                 b"what was given; binary data goes as base64 text "
                 b"(base64 < file | tarnel put -once)\n")
NOT_UTF8_INPUT = ("Failed to read data from standard input: the data is not UTF-8 text (at byte "
                  "offset %d), and would not be stored as it is: send binary data as base64 text "
                  "(base64 < file | tarnel put -once) and decode it when you fetch it "
                  "(tarnel get <id> | base64 -d)")

# The note after put's help text where there was no data to store.
PUT_NO_DATA_NOTE = (b"tarnel: there is no data to store: give it after the options "
                    b"(tarnel put -once <data>) or on standard input (tarnel put -once < file)\n")

# The note after the usage text printed for a help word.
HELP_NOTE = (b"tarnel: tarnel put -h and tarnel get -h show the commands' help texts, "
             b"tarnel --version the version, and man tarnel the manual\n")

# The built-in base URL, used when TARNEL_HOST is not set, and shown in put's help text.
BUILT_IN_BASE = "https://tarnel.example"

PUT_HELP = (b"Put some data into tarnel.\n"
            b"Usage:\n"
            b"  tarnel put [options] <data>\n"
            b"\n"
            b"Options:\n"
            b"  -v             verbose commentary\n"
            b"  -create <n>    generate a new secret of length n (0 < n <= 100)\n"
            b"  -once          expire the data immediately after first access\n"
            b"  -words         return a word passphrase link rather than hex string\n"
            b"  -json          output in json format\n"
            b"  -encrypt       encrypt end to end: the service stores only what it cannot read\n"
            b"  -passphrase    with -encrypt: a passphrase asked on the terminal, not a key\n"
            b"\n"
            b"Example:\n"
            b"  $ tarnel put -words this is my secret text\n"
            b"  tarnel get copper-lamp-elk-river\n"
            b"  curl " + BUILT_IN_BASE.encode() + b"/collect/copper-lamp-elk-river\n")

VERSION = "0.1.2"

# The client's deadline for a whole request, redirects included, in seconds.
DEADLINE = 3.0
# A run that the deadline ends is over by this many seconds even on a machine three times slower
# than a quiet one. The slowest such run, the sanitized build inflating a gzip bomb until the
# deadline and then giving back its memory, takes 4.2 s on a quiet 2-core machine: 3 x 4.2 is
# 12.6. It stays below run_tarnel's default limit (20 s), so that a run that overshoots it is
# reported with its time rather than killed. How close to the deadline a run ends is measured by
# the benchmark, not asserted here.
DEADLINE_RUN_BOUND = 15.0

# ---------------------------------------------------------------------------------------------
# Running the binary

_ELAPSED = re.compile(rb"^(DEBUG|ERROR) \+-?\d+\.\ds ", re.M)


def normalise(stdout: bytes) -> bytes:
    """Replaces the elapsed-time field of every log line by "+N.Ns"."""
    return _ELAPSED.sub(rb"\1 +N.Ns ", stdout)


def log_line(severity: str, message) -> bytes:
    """A log line as it reads after normalise()."""
    if isinstance(message, str):
        message = message.encode()
    return severity.encode() + b" +N.Ns " + message + b"\n"


def error_line(message) -> bytes:
    return log_line("ERROR", message)


@dataclasses.dataclass
class Result:
    status: Optional[int]  # None when the run was killed after the time limit
    stdout: bytes  # as written, elapsed fields included
    stderr: bytes
    elapsed: float  # seconds of wall-clock time

    @property
    def out(self) -> bytes:
        """Standard output with the elapsed fields normalised."""
        return normalise(self.stdout)


def assert_ended_by_deadline(test, result: "Result") -> None:
    """`result` is of a run that the deadline ended: not before it (less half a second, for the
    HTTP library's rounding of its timers), and within the bound."""
    test.assertIsNotNone(result.status, "the run did not end; it was killed")
    test.assertGreaterEqual(result.elapsed, DEADLINE - 0.5, "ended before the deadline")
    test.assertLessEqual(result.elapsed, DEADLINE_RUN_BOUND,
                         "ended, but not within the deadline plus what load adds to a run")


def binary() -> str:
    path = os.environ.get("TARNEL_BIN") or str(REPO / "build" / "tarnel")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"no tarnel binary at {path}; set TARNEL_BIN")
    return path


# ELF machine numbers (the header's e_machine) of the machines the tests run on.
_ELF_MACHINES = {"x86_64": 0x3E, "aarch64": 0xB7}


def runs_emulated() -> bool:
    """Whether the binary is built for another machine than this one, so that an emulator such
    as qemu-user runs it (and answers some of its system calls itself)."""
    with open(binary(), "rb") as f:
        header = f.read(20)
    return int.from_bytes(header[18:20], "little") != _ELF_MACHINES.get(os.uname().machine)


def guard_probe() -> str:
    """The library for LD_PRELOAD that tells whether the process is dumpable as the libraries are
    initialised (tests/guard_probe.cpp), built beside TARNEL_BIN or named by
    TARNEL_GUARD_PROBE."""
    path = os.environ.get("TARNEL_GUARD_PROBE") or str(
        Path(binary()).resolve().parent / "tests" / "libtarnel_guard_probe.so")
    if not os.path.isfile(path):
        raise RuntimeError(f"no guard probe at {path}; set TARNEL_GUARD_PROBE")
    return path


@dataclasses.dataclass(frozen=True)
class TableOption:
    """A row of a command's option table, as tarnel_options_dump prints it."""
    command: str
    name: str
    kind: str  # "bool", "int" or "text"
    default: str
    help_line: str  # "" where the help text leaves the option out
    description: str

    @property
    def valued(self) -> bool:
        """Whether the option takes its value from the next word (a switch does not)."""
        return self.kind != "bool"


def option_table() -> list[TableOption]:
    """Both commands' options, from the tarnel_options_dump built beside TARNEL_BIN (or named by
    TARNEL_OPTIONS_DUMP)."""
    path = os.environ.get("TARNEL_OPTIONS_DUMP") or str(
        Path(binary()).resolve().parent / "tests" / "tarnel_options_dump")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"no tarnel_options_dump at {path}; set TARNEL_OPTIONS_DUMP")
    dump = subprocess.run([path], capture_output=True, text=True, check=True).stdout
    return [TableOption(*line.split("\t")) for line in dump.splitlines()]


def table_options(command: str) -> list[TableOption]:
    return [option for option in option_table() if option.command == command]


def build_setting(name: str) -> str:
    """A setting of the CMake build that made TARNEL_BIN, from its cache; empty where unknown."""
    cache = Path(binary()).resolve().parent / "CMakeCache.txt"
    if not cache.is_file():
        return ""
    match = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", cache.read_text(), re.M)
    return match.group(1) if match else ""


def system_curl() -> bool:
    """Whether the binary links the system's HTTP library rather than its own build of it."""
    return build_setting("TARNEL_SYSTEM_CURL").upper() in ("ON", "TRUE", "1", "YES")


def traced() -> bool:
    """Whether this process is traced (as the test command's check that nothing leaves loopback
    traces the whole run): a process can have one tracer only, so gdb cannot trace too."""
    status = Path("/proc/self/status").read_text()
    match = re.search(r"^TracerPid:\s*(\d+)$", status, re.M)
    return match is not None and match.group(1) != "0"


def _run(argv: list, env: dict, stdout, limit: float, stdin=subprocess.DEVNULL,
         **popen) -> Result:
    """Runs `argv` with exactly the environment `env`; a run past `limit` seconds is killed and
    has the status None. `stdin` is what subprocess takes, or bytes to be written to a pipe;
    `popen` goes to subprocess.Popen."""
    start = time.monotonic()
    data = stdin if isinstance(stdin, bytes) else None
    process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if data is not None else stdin,
                               stdout=stdout, stderr=subprocess.PIPE, **popen)
    try:
        out, stderr = process.communicate(data, timeout=limit)
        status: Optional[int] = process.returncode
    except subprocess.TimeoutExpired:
        process.kill()
        out, stderr = process.communicate()
        status = None
    return Result(status, out or b"", stderr, time.monotonic() - start)


def run_tarnel(args: list, env: dict, limit: float = 20.0, stdin=subprocess.DEVNULL) -> Result:
    """Runs the binary with `args` and exactly the environment `env` (nothing is inherited).
    Standard input is empty, or `stdin`: bytes (sent through a pipe), a file or a descriptor."""
    return _run([binary(), *args], env, subprocess.PIPE, limit, stdin)


def run_tarnel_to(args: list, env: dict, stdout, limit: float = 20.0, **popen) -> Result:
    """Like run_tarnel, with the binary's standard output written to the open file `stdout`;
    `popen` goes to subprocess.Popen (preexec_fn, say)."""
    return _run([binary(), *args], env, stdout, limit, **popen)


def run_tarnel_closed_stdout(args: list, env: dict, limit: float = 20.0) -> Result:
    """Like run_tarnel, with the binary's standard output closed (not redirected: closed)."""
    return _run(["/bin/sh", "-c", 'exec "$0" "$@" >&-', binary(), *args], env,
                subprocess.DEVNULL, limit)


def run_tarnel_closed_stdin(args: list, env: dict, limit: float = 20.0) -> Result:
    """Like run_tarnel, with the binary's standard input closed (not redirected: closed)."""
    return _run(["/bin/sh", "-c", 'exec "$0" "$@" <&-', binary(), *args], env,
                subprocess.PIPE, limit)


def run_tarnel_in_address_space(args: list, env: dict, kib: int, limit: float = 20.0) -> Result:
    """Like run_tarnel, with the binary's address space limited to `kib` KiB (ulimit -v)."""
    return _run(["/bin/sh", "-c", f'ulimit -v {kib} && exec "$0" "$@"', binary(), *args], env,
                subprocess.PIPE, limit)


def run_tarnel_reader_leaves(args: list, env: dict, keep: int = 1,
                             limit: float = 20.0) -> Result:
    """Like run_tarnel, with a reader of standard output that takes the first `keep` bytes and
    then closes the pipe. The Result's stdout holds the bytes taken; a status of -13 means the
    binary was killed by SIGPIPE."""
    start = time.monotonic()
    process = subprocess.Popen([binary(), *args], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    errors: list = []
    drain = threading.Thread(target=lambda: errors.append(process.stderr.read()), daemon=True)
    drain.start()
    taken = b""
    out = process.stdout.fileno()
    while len(taken) < keep:
        ready, _, _ = select.select([out], [], [], max(0.0, start + limit - time.monotonic()))
        chunk = os.read(out, keep - len(taken)) if ready else b""
        if not chunk:
            break
        taken += chunk
    process.stdout.close()
    try:
        status: Optional[int] = process.wait(timeout=max(0.1, start + limit - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    elapsed = time.monotonic() - start
    drain.join()
    process.stderr.close()
    return Result(status, taken, errors[0] if errors else b"", elapsed)


# ---------------------------------------------------------------------------------------------
# The fixture


@dataclasses.dataclass
class Fixture:
    directory: str
    pki: certificates.Pki
    http: DevService
    https: DevService
    proxy: ForwardProxy
    unused: socket.socket  # bound but not listening: connections to its port are refused

    @property
    def closed_port(self) -> int:
        return self.unused.getsockname()[1]

    def reset(self) -> None:
        self.http.reset()
        self.https.reset()
        self.proxy.reset()

    def stop(self) -> None:
        self.http.stop()
        self.https.stop()
        self.proxy.stop()
        self.unused.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def file(self, name: str, content: bytes) -> str:
        """Writes a file into the fixture's directory and returns its path."""
        path = os.path.join(self.directory, name)
        with open(path, "wb") as out:
            out.write(content)
        return path


def module_fixture(module_globals: dict):
    """setUpModule and tearDownModule for a test module whose tests use its global FX."""
    def set_up():
        module_globals["FX"] = start_fixture()

    def tear_down():
        module_globals["FX"].stop()

    return set_up, tear_down


def start_fixture() -> Fixture:
    binary()
    directory = tempfile.mkdtemp(prefix="tarnel-e2e-")
    pki = certificates.make_pki(directory)
    http = DevService().start()
    https = DevService(tls=(pki.server_cert, pki.server_key)).start()
    proxy = ForwardProxy().start()
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    return Fixture(directory, pki, http, https, proxy, unused)


# ---------------------------------------------------------------------------------------------
# Behaviours of the tests' own services


def raw(head: bytes, body: bytes = b"", close_alert: bool = True):
    """A behaviour that writes `head` (the status line and header lines, each with its CRLF),
    the blank line and `body` exactly as given, then closes the connection; over TLS, without
    the close alert unless `close_alert`."""
    def behaviour(handler) -> bool:
        handler.close_connection = True
        handler.wfile.write(head + b"\r\n" + body)
        handler.wfile.flush()
        if close_alert and hasattr(handler.connection, "unwrap"):
            handler.connection.unwrap()
        return True
    return behaviour
