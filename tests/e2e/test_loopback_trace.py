# SPDX-License-Identifier: Apache-2.0
"""The tests' network namespace (scripts/loopback-only.sh): only loopback, up, and a resolver on
127.0.0.1, made by root or in a user namespace by another user, who stays that user; and one line
where none can be made. The test command's check that the end-to-end tests send nothing beyond
loopback (tools/loopback_trace.py): which lines of an strace trace it refuses, and that it
refuses a real traced probe that names an address off the machine."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
import loopback_trace  # noqa: E402  (from tools/, which harness puts on the path)

CHECKER = harness.REPO / "tools" / "loopback_trace.py"
NAMESPACE = str(harness.REPO / "scripts" / "loopback-only.sh")

# What the namespace looks like from inside: the user, the interfaces that are up, the resolver,
# and the status of a lookup of the built-in service's name (2: not found).
LOOK = ("id -u; ip -o link show up | cut -d' ' -f2; grep -v '^#' /etc/resolv.conf; "
        "getent hosts tarnel.example; echo lookup $?")


def inet(address: str) -> str:
    return f"{{sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr(\"{address}\")}}"


def inet6(address: str) -> str:
    return (f"{{sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=htonl(0), "
            f"inet_pton(AF_INET6, \"{address}\", &sin6_addr), sin6_scope_id=0}}")


# (line of a trace, the address refused or None)
LINES = [
    (f"12 connect(7, {inet('127.0.0.1')}, 16) = 0", None),
    (f"12 connect(7, {inet('127.3.2.1')}, 16 <unfinished ...>", None),
    (f"12 connect(7, {inet('10.255.255.53')}, 16) = -1 ENETUNREACH (Network is unreachable)",
     "10.255.255.53"),
    (f"12 22:56:12.670208 connect(7, {inet('192.0.2.1')}, 16) = 0", "192.0.2.1"),
    (f"[pid    12] connect(7, {inet('192.0.2.1')}, 16) = 0", "192.0.2.1"),
    (f"12 connect(5, {inet6('::1')}, 28) = -1 EINPROGRESS (Operation now in progress)", None),
    (f"12 connect(5, {inet6('::ffff:127.0.0.1')}, 28) = 0", None),
    (f"12 connect(5, {inet6('2001:db8::1')}, 28) = 0", "2001:db8::1"),
    (f"12 connect(5, {inet6('::ffff:192.0.2.1')}, 28) = 0", "::ffff:192.0.2.1"),
    ('12 connect(3, {sa_family=AF_UNIX, sun_path="/run/x.sock"}, 110) = 0', None),
    ("12 connect(3, {sa_family=AF_UNSPEC, sa_data=\"\\0\\0\"}, 16) = 0", None),
    ("12 connect(3, {sa_family=AF_PACKET, sll_protocol=htons(ETH_P_ALL)}, 20) = 0",
     "an address of family AF_PACKET"),
    ('12 sendto(5, "GET / HTTP/1.1\\r\\n"..., 19, MSG_NOSIGNAL, NULL, 0) = 19', None),
    (f'12 sendto(6, "\\x12\\x34"..., 30, 0, {inet("8.8.8.8")}, 16) = 30', "8.8.8.8"),
    # A netlink message names a family in its contents; the address is the kernel's.
    ("12 sendto(15, [{nlmsg_len=72}, {nfgen_family=AF_INET, version=NFNETLINK_V0}], 72, 0, "
     "{sa_family=AF_NETLINK, nl_pid=0, nl_groups=00000000}, 12) = 72", None),
    (f"12 sendmsg(6, {{msg_name={inet('198.51.100.7')}, msg_namelen=16, msg_iov=[]}}, 0) = 0",
     "198.51.100.7"),
    ("12 sendmmsg(6, [{msg_hdr={msg_name=NULL, msg_namelen=0}, msg_len=30}], 2, 0) = 2", None),
    # Only the start of a call names its address; other lines are not calls.
    ("12 <... connect resumed>) = 0", None),
    (f"12 recvfrom(6, \"x\", 1, 0, {inet('192.0.2.1')}, [16]) = 1", None),
]


class NamespaceTest(unittest.TestCase):
    def look(self, prefix: list, env: dict) -> subprocess.CompletedProcess:
        return subprocess.run([*prefix, NAMESPACE, "sh", "-c", LOOK], capture_output=True,
                              text=True, env=env, check=False, timeout=60)

    def test_only_loopback_and_a_resolver_on_it(self):
        if subprocess.run([NAMESPACE, "--can"], check=False).returncode != 0:
            self.skipTest("no network namespace can be made here")
        users = [([], os.getuid())]
        if os.geteuid() == 0 and shutil.which("setpriv"):
            # Another user, as a person without root runs the tests.
            users.append((["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"], 65534))
        for prefix, uid in users:
            with self.subTest(uid=uid):
                seen = self.look(prefix, {"PATH": os.environ["PATH"]})
                if uid != os.getuid() and "no network namespace" in seen.stderr:
                    self.skipTest("this kernel makes no user namespace for another user")
                self.assertEqual((seen.stdout, seen.stderr, seen.returncode),
                                 (f"{uid}\nlo:\nnameserver 127.0.0.1\nlookup 2\n", "", 0))

    def test_one_line_where_no_namespace_can_be_made(self):
        stubs = tempfile.mkdtemp(prefix="tarnel-no-unshare-")
        self.addCleanup(shutil.rmtree, stubs)
        with open(os.path.join(stubs, "unshare"), "w", encoding="ascii") as stub:
            stub.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(stubs, "unshare"), 0o755)
        seen = subprocess.run([NAMESPACE, "sh", "-c", "echo ran; exit 3"], capture_output=True,
                              text=True, env={"PATH": f"{stubs}:{os.environ['PATH']}"},
                              check=False, timeout=60)
        self.assertEqual((seen.stdout, seen.stderr, seen.returncode), (
            "ran\n", "tarnel tests: no network namespace can be made here (needs root or user "
            "namespaces); the tests run in the machine's own network\n", 3))


class CheckerTest(unittest.TestCase):
    def test_lines(self):
        for line, refused in LINES:
            with self.subTest(line=line):
                self.assertEqual(loopback_trace.offence(line), refused)

    def test_a_traced_probe_off_the_machine_is_refused(self):
        # A datagram socket's connect sends nothing: it only names the peer, which the trace
        # shows as it would show a real one.
        if harness.traced():
            self.skipTest("the run is traced already, and strace cannot trace the probe too")
        if shutil.which("strace") is None:
            self.fail("strace is not installed (scripts/install-deps.sh test)")
        probe = ("import socket\n"
                 "for family, address in [(socket.AF_INET, ('127.0.0.1', 9)),\n"
                 "                        (socket.AF_INET, ('192.0.2.1', 9))]:\n"
                 "    with socket.socket(family, socket.SOCK_DGRAM) as s:\n"
                 "        try:\n"
                 "            s.connect(address)\n"
                 "        except OSError:\n"
                 "            pass\n"
                 "with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:\n"
                 "    try:\n"
                 "        s.connect('/nonexistent/socket')\n"
                 "    except OSError:\n"
                 "        pass\n")
        directory = tempfile.mkdtemp(prefix="tarnel-trace-")
        self.addCleanup(shutil.rmtree, directory)
        trace = os.path.join(directory, "trace")
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=connect,sendto,sendmsg,sendmmsg",
                        "-o", trace, sys.executable, "-c", probe], check=True, timeout=60)
        check = subprocess.run([sys.executable, str(CHECKER), trace], capture_output=True,
                               text=True, check=False, timeout=60)
        self.assertEqual(check.returncode, 1, check.stdout)
        refused = [line for line in check.stdout.splitlines()
                   if line.startswith("not loopback: ")]
        self.assertEqual(len(refused), 1, check.stdout)
        self.assertTrue(refused[0].startswith("not loopback: 192.0.2.1: "), check.stdout)
        self.assertTrue(check.stdout.endswith(
            "1 of 3 traced calls named an address off this machine\n"), check.stdout)


if __name__ == "__main__":
    unittest.main()
