# SPDX-License-Identifier: Apache-2.0
"""Nothing of a run's secrets is left in its memory when it ends: a core image taken at the
moment the process ends (gdb, stopped at the exit_group system call) holds neither the data
sent, the identifier fetched, the password in TARNEL_HOST (nor the credentials as sent), nor the
reply, anywhere in the file (memory, registers, notes) but in the environment as the kernel laid
it out, which keeps TARNEL_HOST (see README, "Security"), and in the command line that gdb
itself writes into the image's process note. Over plain HTTP and over HTTPS, with
HTTP/1.1 and HTTP/2, with the data as arguments and on standard input."""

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
    that ends it, and writes its core image to `core`. Returns its exit status and what it wrote
    to standard output (gdb's own lines among it)."""
    commands = [
        "set startup-with-shell off",
        "set confirm off",
        "catch syscall exit_group",
        "run",
        'printf "exit-status=%d\\n", $rdi',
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
    status = re.search(rb"^exit-status=(-?\d+)$", result.stdout, re.M)
    if status is None or not os.path.isfile(core):
        raise AssertionError(f"no core image: {result.stdout!r} {result.stderr!r}")
    return int(status.group(1)), result.stdout


def environment_string(image: bytes, variable: str) -> range:
    """Where the environment as the kernel laid it out holds `variable` ("NAME=value"): the one
    place in the image that may hold it, at the top of the stack. (The byte before it may be the
    last of the arguments, which the program makes other than NUL.)"""
    found = places(image, variable.encode() + b"\0")
    if len(found) != 1:
        raise AssertionError(f"{variable!r} is {len(found)} times in the core image, not once")
    return range(found[0], found[0] + len(variable) + 1)


def command_line_note(image: bytes) -> range:
    """The command line in the core image's process-information note (NT_PRPSINFO's pr_psargs,
    its last 80 bytes): gdb writes the arguments that it started the process with there, not
    the process's memory; empty where there is no such note."""
    phoff, = struct.unpack_from("<Q", image, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", image, 0x36)
    for index in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", image,
                                                         phoff + index * phentsize)
        if kind != 4:  # PT_NOTE
            continue
        at = offset
        while at + 12 <= offset + size:
            name_size, desc_size, note_type = struct.unpack_from("<III", image, at)
            desc = at + 12 + (name_size + 3) // 4 * 4
            if note_type == 3:  # NT_PRPSINFO
                return range(desc + desc_size - 80, desc + desc_size)
            at = desc + (desc_size + 3) // 4 * 4
    return range(0)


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
        if harness.build_setting("TARNEL_SANITIZE").upper() in ("ON", "TRUE", "1", "YES"):
            self.skipTest("a sanitized build's core image holds AddressSanitizer's shadow "
                          "memory (gigabytes), and its allocator keeps freed blocks aside")
        FX.reset()

    def check_core(self, core: str, args: list, env: dict, secrets_by_name: dict) -> None:
        image = Path(core).read_bytes()
        area = environment_string(image, f"TARNEL_HOST={env['TARNEL_HOST']}")
        psargs = command_line_note(image)
        for name, secret in secrets_by_name.items():
            with self.subTest(secret=name):
                outside = [at for at in places(image, secret)
                           if at not in area and at not in psargs]
                self.assertEqual(outside, [], f"{name} ({secret!r}) left in the core image")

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
                    status, out = run_to_core(args, env, stdin, core)
                    self.assertEqual(status, 0, out)
                    ident = re.search(rb"^tarnel get (\S+)$", out, re.M)
                    self.assertIsNotNone(ident, out)
                    url = re.search(rb"^curl (\S+)$", out, re.M)
                    wanted.update({"data": data.encode(), "reply's identifier": ident.group(1),
                                   "reply's address": url.group(1)})
                    self.check_core(core, args, env, wanted)

    def test_get_leaves_nothing(self):
        for scheme, service in self.services().items():
            with self.subTest(scheme=scheme):
                FX.reset()
                env, wanted = self.base_env(service)
                ident, body = token("id"), token("reply")
                service.store_data(ident, body.encode())
                args = ["get", ident]
                core = os.path.join(FX.directory, "get.core")
                status, out = run_to_core(args, env, b"", core)
                self.assertEqual(status, 0, out)
                self.assertIn(body.encode(), out)
                wanted.update({"identifier": ident.encode(), "reply": body.encode()})
                self.check_core(core, args, env, wanted)


if __name__ == "__main__":
    unittest.main()
