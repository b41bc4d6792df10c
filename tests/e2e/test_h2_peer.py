# SPDX-License-Identifier: Apache-2.0
"""An HTTP/2 service that misbehaves on purpose (h2_peer.py, run by the system's interpreter,
which has Debian's python3-h2): resets in mid-body, GOAWAY before and after the reply, trailers,
a head split over CONTINUATION frames, a flow-control window that never opens again, and bodies
longer or shorter than their Content-Length.

A body counts only when its stream ended: every run ends on its own within the deadline, with the
whole body or with one failure line and status 1, and never with a part of the body."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))  # also when run by file name

import harness  # noqa: E402
from local_service.certificates import make_pki  # noqa: E402

PEER = Path(__file__).resolve().parent / "h2_peer.py"
# Debian's python3-h2 is seen by the system's interpreter only.
SYSTEM_PYTHON = "/usr/bin/python3"
BODY = b"0123456789" * 3000  # as h2_peer.py sends it
# Ends well past the 3 s deadline even at a third of the speed, far below any time limit.
ENDS_WITHIN = 15.0

SEND = "Failed making api request:"
READ = "Failed to make api request:"


class H2Peer:
    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="tarnel-h2-")
        self.pki = make_pki(self.directory)
        self.log = open(os.path.join(self.directory, "peer.log"), "wb")
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, str(PEER), self.pki.server_cert, self.pki.server_key],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log)
        line = self.process.stdout.readline()  # written once the peer accepts connections
        match = re.fullmatch(rb"port (\d+)\n", line)
        if match is None:
            self.stop()
            raise RuntimeError("the HTTP/2 peer did not start: "
                               + Path(self.log.name).read_text(errors="replace"))
        self.base_url = f"https://127.0.0.1:{int(match.group(1))}"

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()
        self.log.close()
        shutil.rmtree(self.directory, ignore_errors=True)


PEER_PROCESS = None


def setUpModule():
    harness.binary()
    global PEER_PROCESS
    PEER_PROCESS = H2Peer()


def tearDownModule():
    PEER_PROCESS.stop()


class MisbehavingHttp2PeerTest(unittest.TestCase):
    def run_case(self, case, command="get", args=("abc",), stdin=subprocess.DEVNULL):
        env = {"TARNEL_HOST": f"{PEER_PROCESS.base_url}/{case}",
               "SSL_CERT_FILE": PEER_PROCESS.pki.ca}
        result = harness.run_tarnel([command, *args], env, limit=60, stdin=stdin)
        self.assertIsNotNone(result.status, "not ended")
        self.assertLess(result.elapsed, ENDS_WITHIN)
        return result

    def assertFailureLine(self, result, prefix, method, url, phrase=""):
        """`phrase` is a pattern: a part of the reason."""
        self.assertEqual((result.stderr, result.status), (b"", 1), result.out[:300])
        self.assertRegex(result.out, rb"\AERROR \+N\.Ns " + re.escape(
            f'{prefix} {method} "{url}": '.encode()) + rb"[^\n]*" + phrase.encode()
            + rb"[^\n]*\n\Z")

    def test_whole_replies_and_cut_ones(self):
        # (case, None for the whole body, or the failure's wording and a part of its reason)
        cases = [
            ("whole", None),
            ("whole-no-length", None),
            ("trailers", None),
            ("continuation", None),
            # RST_STREAM(NO_ERROR) after END_STREAM ends nothing that had not ended.
            ("end-then-reset", None),
            # GOAWAY whose last stream is the request's: the reply still comes.
            ("goaway-then-reply", None),
            ("reply-then-goaway", None),
            ("goaway-refusing", (SEND, "")),
            ("goaway-mid-body", (READ, "")),
            # The frame that would end the stream is cut off with the connection.
            # (The phrases are the HTTP library's, and name the cause in each of its versions.)
            ("cut-in-last-frame", (READ, "(not closed cleanly|unexpected eof while reading)")),
            ("longer-than-length", (READ, "PROTOCOL_ERROR")),
            ("shorter-than-length", (READ, "PROTOCOL_ERROR")),
            ("reset-no-error", (READ, "15000 bytes (remaining|missing)")),
            ("reset-no-error-no-length", (READ, "the stream was reset before the reply ended")),
            ("reset-cancel", (READ, "CANCEL")),
            ("reset-cancel-no-length", (READ, "CANCEL")),
            ("reset-internal-error", (READ, "INTERNAL_ERROR")),
            ("reset-internal-error-no-length", (READ, "INTERNAL_ERROR")),
        ]
        for case, failure in cases:
            with self.subTest(case=case):
                result = self.run_case(case)
                if failure is None:
                    self.assertEqual((result.stdout, result.stderr, result.status),
                                     (BODY, b"", 0))
                else:
                    url = f"{PEER_PROCESS.base_url}/{case}/api/data/abc"
                    self.assertFailureLine(result, failure[0], "GET", url, failure[1])
                    self.assertNotIn(b"0123456789", result.stdout)

    def test_window_that_never_opens_again_ends_at_the_deadline(self):
        # More than the 64 KiB that the windows allow before the service acknowledges anything.
        result = self.run_case("stalled-window", "put", (), stdin=b"s" * (256 << 10))
        url = f"{PEER_PROCESS.base_url}/stalled-window/api/data"
        self.assertEqual((result.out, result.stderr, result.status), (harness.error_line(
            f'{SEND} POST "{url}": deadline exceeded: no reply within 3 seconds'), b"", 1))


if __name__ == "__main__":
    unittest.main()
