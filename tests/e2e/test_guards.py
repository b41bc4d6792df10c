# SPDX-License-Identifier: Apache-2.0
"""What the process guards, seen from outside: it is not dumpable by the time the libraries are
initialised; a run held open by a service that stalls is not dumpable (the files of its /proc
entry belong to root although it runs as another user), no process of its own user can attach
to it, and it writes no core file; it keeps the name it was started under. What it does not hide: the sizes
in its status grow with its arguments."""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]

# Tries to attach to the process given as the argument; prints the errno, 0 when it attached.
ATTACH = """
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
PTRACE_ATTACH, PTRACE_DETACH = 16, 17
pid = int(sys.argv[1])
attached = libc.ptrace(PTRACE_ATTACH, pid, None, None) == 0
print(0 if attached else ctypes.get_errno())
if attached:
    libc.ptrace(PTRACE_DETACH, pid, None, None)
"""


def attach_errno(pid: int) -> int:
    """The errno of an attempt by a process of the user nobody to attach to `pid`."""
    result = subprocess.run([*AS_NOBODY, sys.executable, "-c", ATTACH, str(pid)],
                            capture_output=True, text=True, check=True, timeout=60)
    return int(result.stdout)


def owner(path: str) -> int:
    return os.stat(path).st_uid


class HeldRunCase(unittest.TestCase):
    def setUp(self):
        FX.reset()

    def held_run(self, command: list, env: dict, **popen) -> int:
        """Starts `command` against a service that answers nothing, waits until its request
        arrives and stops it there, so that its deadline cannot end it while it is looked at;
        returns its process id."""
        arrived = threading.Event()

        def hold_until_hangup(handler) -> bool:
            arrived.set()
            handler.wait_for_hangup(60.0)
            handler.close_connection = True
            return True

        FX.http.on(hold_until_hangup)
        run = subprocess.Popen(command, env={"TARNEL_HOST": FX.http.base_url, **env},
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **popen)
        self.addCleanup(run.wait)
        self.addCleanup(run.kill)
        self.assertTrue(arrived.wait(60), "the request never arrived")
        os.kill(run.pid, signal.SIGSTOP)
        return run.pid


class ProcessNameTest(HeldRunCase):
    def test_a_processor_feature_mask_keeps_the_process_as_it_started(self):
        # The TLS library reads OPENSSL_ia32cap as it is loaded; the program leaves it to the
        # user and runs on as the same process, under its own name ("~0" masks no feature).
        pid = self.held_run([harness.binary(), "get", "held"], {"OPENSSL_ia32cap": "~0"})
        self.assertEqual(Path(f"/proc/{pid}/comm").read_text(),
                         os.path.basename(harness.binary())[:15] + "\n")


class ProcessSizeTest(HeldRunCase):
    def test_the_sizes_in_the_status_grow_with_the_arguments(self):
        # As the README says: the arguments are cleared from the command line, but the stack,
        # the data and the resident memory, which any local user reads, still grow with them.
        def sizes(args: list) -> dict:
            pid = self.held_run([harness.binary(), "put", *args], {})
            status = Path(f"/proc/{pid}/status").read_text()
            os.kill(pid, signal.SIGKILL)
            FX.reset()  # the next run's request is its own
            return {name: int(re.search(rf"^{name}:\s+(\d+) kB$", status, re.M).group(1))
                    for name in ("VmStk", "VmData", "VmRSS")}

        short, long = sizes(["x"]), sizes(["x" * 1000] * 200)
        for name in short:
            with self.subTest(name):
                self.assertGreater(long[name], short[name] + 100)


class GuardStartTest(unittest.TestCase):
    def test_the_guard_holds_before_the_libraries_are_initialised(self):
        # A preloaded library's initialiser runs before main, as the libraries' own do; by then
        # no process of the same user can attach. (The sanitizers' runtime would otherwise
        # insist on coming first in the list of libraries.)
        result = harness.run_tarnel(["--version"], {"LD_PRELOAD": harness.guard_probe(),
                                                    "ASAN_OPTIONS": "verify_asan_link_order=0"})
        self.assertEqual((result.stdout, result.stderr, result.status),
                         (b"tarnel " + harness.VERSION.encode() + b"\n", b"dumpable 0\n", 0))


class FileWriteGuardTest(unittest.TestCase):
    """The manual's check of the file-write guard, and where a run takes it: once the options ask
    for a request (before the key is read), never for help or an option error."""

    def landlock_calls(self, args: list) -> tuple:
        """The run's landlock_restrict_self calls as strace shows them, and the run's result."""
        if shutil.which("strace") is None:
            self.skipTest("no strace")
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "trace")
            done = subprocess.run(["strace", "-qq", "-o", log, "-e", "trace=landlock_restrict_self",
                                   harness.binary(), *args], env={}, capture_output=True,
                                  check=False, timeout=60)
            if done.stderr.startswith(b"strace: "):  # a traced run cannot be traced again
                self.skipTest(f"strace cannot trace here: {done.stderr!r}")
            with open(log, encoding="utf-8") as f:
                calls = [line for line in f if line.startswith("landlock_restrict_self(")]
        return calls, done

    def test_the_manuals_check_shows_the_guard_taken(self):
        if harness.runs_emulated():
            self.skipTest("an emulator runs the binary: qemu-user passes no Landlock call on")
        calls, done = self.landlock_calls(["get", "-key", "none", "x"])
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"Failed to read the key", done.stdout)
        self.assertEqual(len(calls), 1, calls)
        if " = -1 " in calls[0]:
            self.skipTest(f"the kernel has no Landlock: {calls[0]}")
        self.assertTrue(calls[0].rstrip().endswith(" = 0"), calls[0])

    def test_help_and_option_errors_take_no_guard(self):
        for args, status in ((["put", "-h"], 0), (["put", "-x", "hello"], 2), ([], 1)):
            with self.subTest(args=args):
                calls, done = self.landlock_calls(args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(calls, [])


class GuardTest(HeldRunCase):
    def setUp(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("runs tarnel as another user: needs root and setpriv")
        probe = subprocess.run([*AS_NOBODY, harness.binary(), "--version"], capture_output=True,
                               check=False)
        if probe.returncode != 0:
            self.skipTest("the user nobody cannot run the binary where it lies")
        # The check itself must be able to attach where nothing forbids it: a process of the
        # same user that made no guard of its own.
        control = subprocess.Popen([*AS_NOBODY, "sleep", "600"])
        self.addCleanup(control.wait)
        self.addCleanup(control.kill)
        if attach_errno(control.pid) != 0:
            self.skipTest("this machine does not let a process attach to one of its own user")
        FX.reset()

    def test_a_held_run_cannot_be_dumped_or_attached_to(self):
        pid = self.held_run([*AS_NOBODY, harness.binary(), "get", "held"],
                            {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.assertIn(f"Uid:\t{NOBODY}\t", Path(f"/proc/{pid}/status").read_text())
        for entry in ("status", "environ", "mem", "cmdline"):
            self.assertEqual(owner(f"/proc/{pid}/{entry}"), 0, entry)
        self.assertEqual(attach_errno(pid), 1)  # EPERM

    def test_core_limit_is_zero(self):
        def allow_cores():
            resource.setrlimit(resource.RLIMIT_CORE, (1 << 20, 1 << 20))

        pid = self.held_run([harness.binary(), "get", "held"], {}, preexec_fn=allow_cores)
        limits = Path(f"/proc/{pid}/limits").read_text()
        self.assertRegex(limits, r"Max core file size\s+0\s+0\s")


if __name__ == "__main__":
    unittest.main()
