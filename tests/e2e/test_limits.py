# SPDX-License-Identifier: Apache-2.0
"""What a run may cost: it ends within the deadline even while name resolution hangs, a small
reply cannot make decoding it cost far more than its size, and standard input is taken up to a
limit, as is what it takes escaped for the request."""

import gzip
import os
import shutil
import subprocess
import sys
import unittest

import harness
from harness import error_line

FX = None
setUpModule, tearDownModule = harness.module_fixture(globals())

# Standard input taken by put at most (README.md, "A file"; man/tarnel.1.in).
INPUT_LIMIT = 256 << 20
# What that input may take escaped for the request, quotes included.
ESCAPED_LIMIT = 768 << 20

# Runs its arguments with lo up, /etc/resolv.conf bound to argv[1] and a UDP socket on
# 127.0.0.1:53 that is never read: every query goes unanswered. The socket passes to the program,
# so it stays silent for as long as the program runs.
SILENT_DNS = """
import os, socket, subprocess, sys
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
subprocess.run(["mount", "--bind", sys.argv[1], "/etc/resolv.conf"], check=True)
silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
silent.bind(("127.0.0.1", 53))
silent.set_inheritable(True)
os.execv(sys.argv[2], sys.argv[2:])
"""


def private_namespaces_available() -> bool:
    if shutil.which("unshare") is None or shutil.which("ip") is None:
        return False
    probe = subprocess.run(["unshare", "-rmn", "sh", "-c", "ip link set lo up"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return probe.returncode == 0


class LimitsCase(unittest.TestCase):
    def setUp(self):
        FX.reset()


class NameResolutionTest(LimitsCase):
    def test_a_silent_dns_server_ends_at_the_deadline(self):
        if not private_namespaces_available():
            self.skipTest("no private mount and network namespace can be made here "
                          "(unshare -rmn), so the resolver cannot be pointed at a silent port")
        # Two attempts of thirty seconds each (the most the resolver takes): the resolver alone
        # would take a minute, far beyond the bound of a run that the deadline ends, so a run
        # that printed its line at the deadline but then waited for the resolver fails here.
        resolv = FX.file("resolv.conf", b"nameserver 127.0.0.1\noptions timeout:30 attempts:2\n")
        base = "http://svc.invalid:8080"
        argv = ["unshare", "-rmn", sys.executable, "-c", SILENT_DNS, resolv, harness.binary(),
                "get", "abc"]
        result = harness._run(argv, {"TARNEL_HOST": base, "PATH": os.environ["PATH"]},
                              subprocess.PIPE, harness.DEADLINE_RUN_BOUND + 5)
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f'Failed making api request: GET "{base}/api/data/abc": deadline exceeded: no reply '
            "within 3 seconds"), b"", 1))
        harness.assert_ended_by_deadline(self, result)


class DecodingCostTest(LimitsCase):
    def test_nesting_is_refused_beyond_sixty_four_levels(self):
        # Some 10 KiB of gzip holding 10 MiB of "[": one level per bracket, were it not refused.
        FX.http.on(harness.reply(201, gzip.compress(b"[" * (10 << 20)),
                                 headers=(("Content-Encoding", "gzip"),)))
        result = harness.run_tarnel(["put", "hello"], {"TARNEL_HOST": FX.http.base_url})
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            "Failed to read api response: invalid JSON at byte 64: objects and arrays nested "
            "deeper than 64 levels."), b"", 1))

    def test_a_large_ignored_member_costs_little_more_than_its_size(self):
        # 32 MiB of numbers in a member the record does not take, in an address space that holds
        # the body a few times over; a decoder that stores them needs some twenty times the body.
        # A sanitized binary reserves far more address space than that and cannot start under it.
        kib = 256 << 10
        env = {"TARNEL_HOST": FX.http.base_url}
        FX.http.on(harness.reply(201, b'{"id":"abc"}'), times=1)
        if harness.run_tarnel_in_address_space(["put", "hello"], env, kib).status != 0:
            self.skipTest("this binary does not run under a 256 MiB address-space limit")
        body = b'{"id":"abc","pad":[' + b"0," * (16 << 20) + b"0]}"
        FX.http.on(harness.reply(201, gzip.compress(body), headers=(("Content-Encoding", "gzip"),)))
        result = harness.run_tarnel_in_address_space(["put", "hello"], env, kib)
        self.assertEqual((result.out, result.stderr, result.status),
                         (b"tarnel get abc\ncurl ''\n", b"", 0))


class StandardInputTest(LimitsCase):
    def test_input_beyond_the_limit_is_refused_and_nothing_sent(self):
        result = harness.run_tarnel(["put"], {"TARNEL_HOST": FX.http.base_url}, limit=120.0,
                                    stdin=b"a" * (INPUT_LIMIT + 1))
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f"Failed to read data from standard input: the data is larger than {INPUT_LIMIT} "
            "bytes"), b"", 1))
        self.assertEqual(FX.http.requests, [])

    def test_input_that_escaping_makes_too_large_is_refused_and_nothing_sent(self):
        # Within the input limit, but each control byte takes six in the request: one over.
        count = (ESCAPED_LIMIT - 2) // 6 + 1
        result = harness.run_tarnel(["put"], {"TARNEL_HOST": FX.http.base_url}, limit=120.0,
                                    stdin=b"\x01" * count)
        self.assertEqual((result.out, result.stderr, result.status), (error_line(
            f"Failed to read data from standard input: the data takes {count * 6 + 2} bytes "
            f"escaped for the request, more than {ESCAPED_LIMIT}: control characters, \"<\", "
            '">" and "&" take six bytes each'), b"", 1))
        self.assertEqual(FX.http.requests, [])


if __name__ == "__main__":
    unittest.main()
