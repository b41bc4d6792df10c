# SPDX-License-Identifier: Apache-2.0
"""Every block a run frees is cleared first: a core image taken at the moment the process ends
(gdb, stopped at the exit_group system call), when the blocks that held them have all been
freed, holds neither the data sent, the identifier fetched, the password in TARNEL_HOST (nor the
credentials as sent), nor the reply, anywhere in its memory but the stack, which is not cleared
(see the manual page, SECURITY). Over plain HTTP and over HTTPS, with HTTP/1.1 and HTTP/2, with the
data as arguments and on standard input."""

import base64
import os
import re
import secrets
import shutil
import string
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

USER = "wipeuser"


def token(prefix: str) -> str:
    """A text that cannot turn up in memory by chance: letters and digits, 28 of them."""
    alphabet = string.ascii_letters + string.digits
    return prefix + "".join(secrets.choice(alphabet) for _ in range(24))


def run_to_core(args: list, env: dict, stdin: bytes, core: str) -> tuple:
    """Runs the binary with `args` and exactly `env` under gdb, stops it at the system call
    that ends it, and writes its core image to `core`. Returns its exit status, its stack
    pointer there and what it wrote to standard output (gdb's own lines among it)."""
    commands = [
        "set startup-with-shell off",
        "set confirm off",
        "catch syscall exit_group",
        "run",
        'printf "exit-status=%d stack-pointer=%lu\\n", $rdi, $sp',
        f"gcore {core}",
        "kill",
    ]
    if os.path.exists(core):
        os.remove(core)
    argv = ["gdb", "-batch", "-nx"]
    for command in commands:
        argv += ["-ex", command]
    argv += ["--args", harness.binary(), *args]
    result = subprocess.run(argv, env=env, input=stdin, capture_output=True, timeout=300,
                            check=False)
    stop = re.search(rb"^exit-status=(-?\d+) stack-pointer=(\d+)$", result.stdout, re.M)
    if stop is None or not os.path.isfile(core):
        raise AssertionError(f"no core image: {result.stdout!r} {result.stderr!r}")
    return int(stop.group(1)), int(stop.group(2)), result.stdout


def memory(image: bytes, stack_pointer: int) -> tuple:
    """Where the core image holds the process's memory (its PT_LOAD segments): the ranges of the
    file that hold the stack (the mapping that `stack_pointer` lies in), and those that hold the
    rest. The notes (registers, the command line) are in neither."""
    phoff, = struct.unpack_from("<Q", image, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", image, 0x36)
    stack, rest = [], []
    for index in range(phnum):
        kind, _, offset, vaddr, _, filesz, memsz = struct.unpack_from(
            "<IIQQQQQ", image, phoff + index * phentsize)
        if kind != 1 or filesz == 0:  # PT_LOAD, with contents in the file
            continue
        part = range(offset, offset + filesz)
        (stack if vaddr <= stack_pointer < vaddr + memsz else rest).append(part)
    if len(stack) != 1:
        raise AssertionError(f"{len(stack)} segments hold the stack pointer, not one")
    return stack[0], rest


def places(image: bytes, secret: bytes) -> list:
    found = []
    at = image.find(secret)
    while at >= 0:
        found.append(at)
        at = image.find(secret, at + 1)
    return found


class WipingTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("takes a core image of a process that forbids it: needs root")
        if shutil.which("gdb") is None:
            self.skipTest("needs gdb (scripts/install-deps.sh test)")
        if harness.traced():
            self.skipTest("the run is traced already, and gdb cannot trace the binary too")
        if harness.build_setting("TARNEL_SANITIZE").upper() in ("ON", "TRUE", "1", "YES"):
            self.skipTest("a sanitized build's core image holds AddressSanitizer's shadow "
                          "memory (gigabytes), and its allocator keeps freed blocks aside")
        FX.reset()

    def check_core(self, core: str, stack_pointer: int, env: dict,
                   secrets_by_name: dict) -> None:
        image = Path(core).read_bytes()
        stack, rest = memory(image, stack_pointer)
        # The search finds what is there: the environment, at the top of the stack, keeps
        # TARNEL_HOST as the kernel laid it out.
        host = f"TARNEL_HOST={env['TARNEL_HOST']}\0".encode()
        self.assertTrue(any(at in stack for at in places(image, host)), "no environment found")
        for name, secret in secrets_by_name.items():
            with self.subTest(secret=name):
                left = [at for at in places(image, secret) if any(at in part for part in rest)]
                self.assertEqual(left, [], f"{name} ({secret!r}) left in the core image")

    def base_env(self, service) -> dict:
        password = token("pw")
        host = service.base_url.replace("://", f"://{USER}:{password}@", 1)
        env = {"TARNEL_HOST": host}
        if service.scheme == "https":
            env["SSL_CERT_FILE"] = FX.pki.ca
        credentials = base64.b64encode(f"{USER}:{password}".encode())
        return env, {"password": password.encode(), "credentials as sent": credentials}

    def services(self):
        services = {"http/1.1": FX.http, "https, http/1.1": FX.https}
        if harness.http2_available():
            http2 = harness.DevService(tls=(FX.pki.server_cert, FX.pki.server_key),
                                       http2=True).start()
            self.addCleanup(http2.stop)
            services["https, http/2"] = http2
        return services

    def test_put_leaves_nothing(self):
        for scheme, service in self.services().items():
            for how in ("arguments", "standard input"):
                with self.subTest(scheme=scheme, data=how):
                    FX.reset()
                    env, wanted = self.base_env(service)
                    data = token("data")
                    args = ["put", data] if how == "arguments" else ["put"]
                    stdin = data.encode() if how == "standard input" else b""
                    core = os.path.join(FX.directory, "put.core")
                    status, stack_pointer, out = run_to_core(args, env, stdin, core)
                    self.assertEqual(status, 0, out)
                    ident = re.search(rb"^tarnel get (\S+)$", out, re.M)
                    self.assertIsNotNone(ident, out)
                    url = re.search(rb"^curl (\S+)$", out, re.M)
                    wanted.update({"data": data.encode(), "reply's identifier": ident.group(1),
                                   "reply's address": url.group(1)})
                    self.check_core(core, stack_pointer, env, wanted)

    def test_get_leaves_nothing(self):
        for scheme, service in self.services().items():
            with self.subTest(scheme=scheme):
                FX.reset()
                env, wanted = self.base_env(service)
                ident, body = token("id"), token("reply")
                service.store_data(ident, body.encode())
                args = ["get", ident]
                core = os.path.join(FX.directory, "get.core")
                status, stack_pointer, out = run_to_core(args, env, b"", core)
                self.assertEqual(status, 0, out)
                self.assertIn(body.encode(), out)
                wanted.update({"identifier": ident.encode(), "reply": body.encode()})
                self.check_core(core, stack_pointer, env, wanted)


if __name__ == "__main__":
    unittest.main()
